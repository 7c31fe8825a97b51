target_sources(mccore PRIVATE
  analytics/UsageEventRow.h
  analytics/UsageEventRow.cpp
)
