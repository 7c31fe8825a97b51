target_sources(mccore PRIVATE
  server/ServerRequest.h
  server/ServerRequest.cpp
  server/SyncHttpClient.h
  server/SyncHttpClient.cpp
  server/CMessageListWorker.h
  server/CMessageListWorker.cpp
  server/MemberIdentity.cpp
)
