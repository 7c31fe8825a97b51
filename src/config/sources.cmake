target_sources(mccore PRIVATE
  config/PathConfig.h
  config/PathConfig.cpp
  config/CPublicFunction.h
  config/CPublicFunction.cpp
  config/UrlConfig.cpp
)
