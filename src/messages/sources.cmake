target_sources(mccore PRIVATE
  messages/STMessageInfo.h
  messages/STReceivedMsgInfo.h
  messages/StateFile.h
  messages/StateFile.cpp
  messages/StateFileSession.h
  messages/StateFileSession.cpp
  messages/StateFilePlace.h
  messages/StateFilePlace.cpp
  messages/LoadState.h
  messages/LoadSnapshot.h
  messages/RunMergeSort.h
  messages/CMessageLoadJob.h
  messages/CMessageLoadJob.cpp
  messages/ReadState.cpp
)
