# NIRUShare's own portable piece (the hexadecimal text of the protected
# passphrase). The protocol, the receiving core and sealing, which niru-share
# links too, are in wire/.
niru_portable_library(niru_share_portable SOURCES
  passphrase_hex.cpp
  LIBS niru_support_portable)
