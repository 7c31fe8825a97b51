# Build settings shared with the host and the message server. They are checked
# here so that a wrong value stops the configure step, not a user's session.

set(MC_PLUGIN_IID "io.messagecenter.Qt.MessageCenter/v3.4" CACHE STRING
    "Interface id of MessageCenterInterface; must equal the host's")
# Development key only: release builds pass the production key with -DMC_CIPHER_KEY=...
set(MC_CIPHER_KEY "devsalt" CACHE STRING
    "Cipher key shared with the message server: 7 lower-case ASCII letters")
set(MC_GA_HOST "www.google-analytics.com" CACHE STRING "Analytics collection host")
set(MC_GA_MEASUREMENT_ID "G-0000000000" CACHE STRING
    "Analytics measurement id: a letter, '-', ten upper-case letters or digits")
set(MC_GA_API_SECRET "DevelopmentSecret00000" CACHE STRING
    "Analytics API secret: 22 letters or digits")
set(MC_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Base64 key line of the minisign public key that signs update packages; empty installs nothing")

if(NOT MC_PLUGIN_IID MATCHES "^[A-Za-z0-9_.-]+\\.Qt\\.MessageCenter/v3\\.4$")
  message(FATAL_ERROR "MC_PLUGIN_IID '${MC_PLUGIN_IID}' must be a reverse-domain id ending in 'Qt.MessageCenter/v3.4'")
endif()
if(NOT MC_CIPHER_KEY MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z]$")
  message(FATAL_ERROR "MC_CIPHER_KEY must be exactly 7 lower-case ASCII letters")
endif()
if(NOT MC_GA_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
  message(FATAL_ERROR "MC_GA_HOST '${MC_GA_HOST}' is not a host name")
endif()
if(NOT MC_GA_MEASUREMENT_ID MATCHES "^[A-Za-z]-[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
  message(FATAL_ERROR "MC_GA_MEASUREMENT_ID must be a letter, '-', then ten upper-case letters or digits")
endif()
if(NOT MC_GA_API_SECRET MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "MC_GA_API_SECRET must consist of letters and digits")
endif()
string(LENGTH "${MC_GA_API_SECRET}" _mc_secret_len)
if(NOT _mc_secret_len EQUAL 22)
  message(FATAL_ERROR "MC_GA_API_SECRET must have 22 characters")
endif()
if(NOT MC_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT MC_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "MC_UPDATE_PUBLIC_KEY must be the base64 key line of a minisign public key")
endif()
if(MC_UPDATE_PUBLIC_KEY STREQUAL "")
  message(STATUS "MC_UPDATE_PUBLIC_KEY is empty: this build installs no update package")
endif()
