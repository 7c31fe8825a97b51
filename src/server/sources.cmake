target_sources(mccore PRIVATE
  server/ServerRequest.h
  server/ServerRequest.cpp
  server/BoundedReply.h
  server/BoundedReply_p.h
  server/BoundedReply.cpp
  server/SyncHttpClient.h
  server/SyncHttpClient.cpp
  server/CMessageListWorker.h
  server/CMessageListWorker.cpp
  server/MemberIdentity.cpp
)
