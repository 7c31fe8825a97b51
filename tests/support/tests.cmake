# Self-tests of the test support library; they need no core library.
mc_add_test(tst_loopbackserver NO_CORE SOURCES support/tst_loopbackserver.cpp LIBS mctestsupport)
mc_add_test(tst_fakehost NO_CORE SOURCES support/tst_fakehost.cpp LIBS mctestsupport)
