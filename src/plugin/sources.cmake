target_sources(mccore PRIVATE
  plugin/CMessageManager.h
  plugin/CMessageManager.cpp
  plugin/CMessageManagerReadState.cpp
  plugin/CMessageManager_p.h
)
