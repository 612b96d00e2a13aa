list(APPEND VANTREL_SOURCES
  src/online/online.cpp
  src/online/online_client.cpp
  src/online/online_files.cpp
  src/online/online_worker.cpp
)
