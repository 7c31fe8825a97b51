# The check that an installed update library comes from our own signer.
target_sources(mccore PRIVATE platform/CodeSignatureVerifier.h)
if(APPLE)
  target_sources(mccore PRIVATE platform/mac/CodeSignatureVerifier.mm)
  target_link_libraries(mccore PRIVATE "-framework Security" "-framework CoreFoundation")
else()
  # libsodium checks the minisign signatures; only this verifier needs it.
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  target_sources(mccore PRIVATE platform/linux/MinisignVerifier.cpp)
  target_link_libraries(mccore PRIVATE PkgConfig::SODIUM)
endif()
