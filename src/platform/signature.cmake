# The check that an installed update library comes from our own signer.
if(APPLE)
  target_sources(mccore PRIVATE platform/mac/CodeSignatureVerifier.mm)
  target_link_libraries(mccore PRIVATE "-framework Security" "-framework CoreFoundation")
else()
  target_sources(mccore PRIVATE platform/linux/MinisignVerifier.cpp)
endif()
