# NIRUShare's portable core: list syntax, request header, request reader,
# format names in transfers, a client's pending slot. Built natively under the sanitizers and into the DLL.
niru_portable_library(niru_share_portable SOURCES
  share_lists.cpp
  protocol.cpp
  request_reader.cpp
  format_table.cpp
  port_text.cpp
  seal.cpp
  seal_keys.cpp
  seal_replay.cpp
  receive_core.cpp
  announce.cpp
  auto_clients.cpp
  auto_entries.cpp
  discovery_judge.cpp
  passphrase_hex.cpp
  send_slot.cpp
  LIBS niru_support_portable)

# The sealing primitives, chosen at link time: OpenSSL's libcrypto in the
# native build (tests, the Linux peer), the CNG functions of bcrypt.dll in
# the cross build. Link after niru_share_portable.
if(NIRU_WIN32)
  add_library(niru_share_crypto STATIC seal_crypto_win.cpp)
  target_include_directories(niru_share_crypto PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(niru_share_crypto PUBLIC bcrypt)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(niru_share_crypto STATIC seal_crypto_openssl.cpp)
  target_include_directories(niru_share_crypto PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(niru_share_crypto PUBLIC OpenSSL::Crypto)
endif()
