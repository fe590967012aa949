# NIRUShare's own portable piece: the settings section, read and written
# through a settings store. The protocol, the receiving core and sealing,
# which niru-share links too, are in wire/.
niru_portable_library(niru_share_portable SOURCES
  share_settings.cpp
  LIBS niru_share_wire niru_support_portable)
