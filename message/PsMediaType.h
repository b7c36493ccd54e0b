// The media type an attachment is declared with, from its file name's extension.
#pragma once

#include <string>

// The type of the common file kinds (documents, pictures, archives, sound and video) by
// the extension after the name's last ".", compared without regard to case;
// "application/octet-stream" for any other name, for a name without extension and for a
// saved message (.eml), whose own type allows no Base64.
std::string MediaTypeOfFileName(const std::string& name);
