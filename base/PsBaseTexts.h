// The status and failure texts of the base layer, each spelled once: the component's
// status formats, the socket stack's error texts and the texts of the streams and files.
#pragma once

#include <cstdint>
#include <string>

enum TPsStatus : uint8_t;

// The format of each status ("%s" is filled by ReportStatus).
const std::string& StatusText(TPsStatus status);

// The text of a Windows Sockets error code; empty for a code outside the table.
const char* SocketErrorCodeText(int32_t code);

// The texts of a socket library that cannot be loaded or initialised. Only a platform
// whose socket library is loaded at run time raises them; BSD sockets need no loading.
inline constexpr const char* PsSocketLibraryName = "WS2_32.DLL";
inline constexpr const char* PsLoadLibraryErrorFormat = "Error on loading Winsock2 library (%s)";
inline constexpr const char* PsCallLibraryErrorFormat = "Error on call Winsock2 library function %s";
inline constexpr const char* PsInitializationErrorText = "Winsock Initialization Error.";

// The failure texts of the streams, the files and the connection's peer close. A platform's
// file layer puts the path and the system's reason after the stream and file texts.
enum class TPsBaseText : uint8_t {
  StreamReadError,
  StreamWriteError,
  FileOpenFailed,
  FileCreateFailed,
  FileWriteFailed,
  ConnClosedGracefully,
  WriteTimeout,
  ReplyTooLong,
  Cancelled,
};

const char* BaseText(TPsBaseText id);

// The failure of a code page conversion the system does not offer, naming both ends.
std::string CodePageUnavailableText(const char* from, const char* to);
