target_sources(mccore PRIVATE
  config/PathConfig.h
  config/PathConfig.cpp
  config/CPublicFunction.h
  config/CPublicFunction.cpp
  config/DiagnosticLog.h
  config/UrlConfig.h
  config/UrlConfig.cpp
  config/IniFileCheck.h
  config/IniFileCheck.cpp
  config/HexDigit.h
  config/IniSyntax.h
  config/IniSyntax.cpp
  config/InstallIniFile.h
  config/InstallIniFile.cpp
)
