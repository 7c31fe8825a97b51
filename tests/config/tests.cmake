mc_add_test(tst_publicfunction SOURCES config/tst_publicfunction.cpp)
mc_add_test(tst_pathconfig SOURCES config/tst_pathconfig.cpp)
mc_add_test(tst_urlconfig SOURCES config/tst_urlconfig.cpp)
mc_add_test(tst_installinifile SOURCES config/tst_installinifile.cpp)
