# NIRUShare's portable core: list syntax, request header, request reader,
# format names. Built natively under the sanitizers and into the DLL.
niru_portable_library(niru_share_portable SOURCES
  share_lists.cpp
  protocol.cpp
  request_reader.cpp
  format_table.cpp
  port_text.cpp
  LIBS niru_support_portable)
