target_sources(mccore PRIVATE
  server/ServerRequest.h
  server/ServerRequest.cpp
  server/BoundedReply.h
  server/BoundedReply_p.h
  server/BoundedReply.cpp
  server/HttpReplyParser.h
  server/HttpReplyParser.cpp
  server/HttpBodyInflater.h
  server/HttpBodyInflater.cpp
  server/SocketHttpRequest.h
  server/SocketHttpRequest.cpp
  server/SyncHttpClient.h
  server/SyncHttpClient.cpp
  server/MemberIdentity.h
  server/MemberIdentity.cpp
)
# Content codings of the message server's replies are inflated as they arrive.
find_package(ZLIB REQUIRED)
target_link_libraries(mccore PRIVATE ZLIB::ZLIB)
