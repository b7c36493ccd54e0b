#include "PsCoderTexts.h"

const char* CoderText(TPsCoderText id) {
  switch (id) {
    case TPsCoderText::UnevenSize: return "Uneven size in Encode.";
    case TPsCoderText::TooManyBytesForOneLine: return "Too many bytes for one line in Encode.";
    case TPsCoderText::EncoderNotFound: return "Message encoder not found: ";
    case TPsCoderText::AtOutsideAddress: return "@ Outside address";
    case TPsCoderText::TextAfterDomain: return "Text after the domain of an address";
    case TPsCoderText::AddressIndexOutOfBounds: return "List index out of bounds (%d)";
  }
  return "";
}
