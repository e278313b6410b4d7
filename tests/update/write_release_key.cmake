# Writes a definition of releaseSigningKey() for the public key in PUBLIC_KEY_FILE.
#   cmake -DPUBLIC_KEY_FILE=... -DOUTPUT=... -P write_release_key.cmake
file(READ ${PUBLIC_KEY_FILE} key)
string(STRIP "${key}" key)
if(NOT key MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "${PUBLIC_KEY_FILE} holds no Base64 public key")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Made by the test build: the public half of the key pair it signs releases with.\n"
  "#include \"host/update/release_key.h\"\n\n"
  "namespace tw {\n\n"
  "std::string_view releaseSigningKey() { return \"${key}\"; }\n\n"
  "}  // namespace tw\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
