#include "manager/element_page.h"

#include <algorithm>
#include <cstdio>

#include "base/atomic_file.h"

namespace varrow {
namespace {

constexpr const char* kPageStyle =
    "<STYLE>body{font-family: courier; font-size:12px;} h1{font-family:times; font-weight:bold; font-size:25px; "
    "text-align:center;}td{font-family: courier; font-size:12px;} .bufftronc{text-align:center; font-family: "
    "courier; font-size:12px; font-weight:bold;} table{margin-top:15px;}</STYLE>\n";

void AppendOffsetCell(std::string& page, std::size_t offset) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "\t\t<TD>$%04zX</TD>\n", offset);
  page += cell;
}

void AppendByteCell(std::string& page, std::uint8_t byte) {
  char cell[24];
  std::snprintf(cell, sizeof cell, "\t\t<TD>%02X</TD>\n", byte);
  page += cell;
}

void AppendDataTable(std::string& page, const CELEMENT& element, std::size_t limit) {
  const std::vector<std::uint8_t>& data = *element.data;
  // The size field is what the page claims; the buffer is what may be read.
  const std::size_t end = std::min({static_cast<std::size_t>(element.size), limit, data.size()});
  page += "<TABLE ALIGN=\"center\">\n";
  std::size_t i = 0;
  while (i < end) {
    page += "\t<TR>\n";
    AppendOffsetCell(page, i);
    page += "\t\t<TD></TD>\n";
    int written = 0;
    for (; written < 8 && i < end; ++written) AppendByteCell(page, data[i++]);
    if (written == 8) {
      page += "\t\t<TD>-</TD>\n";
      for (int n = 0; n < 8 && i < end; ++n) AppendByteCell(page, data[i++]);
    }
    page += "\t</TR>\n";
  }
  page += "</TABLE>\n";
  if (element.size > limit) page += "<DIV class=\"bufftronc\">Display buffer troncated...</DIV>";
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string BuildElementPage(const CELEMENT& e, std::size_t limit) {
  std::string page = kPageStyle;
  page += "<H1>" + HtmlEscape(e.name) + "</H1>\n";
  page += "<B>Version: </B>" + NumberText(e.version) + "\n";
  page += std::string("<BR><B>Element type: </B>") + TypeName(e.type) + "\n";
  page += std::string("<BR><B>Printer Type: </B>") + ArchitectureName(e.architecture) + "\n";
  page += std::string("<BR><B>Location: </B>") + LocationName(e.location) + "\n";
  page += std::string("<BR><B>Encryption: </B>") + EncryptionName(e.encryption) + "\n";
  page += "<BR><B>Size: </B>" + NumberText(e.size) + "\n";
  page += "<BR><B>CRC: </B>" + CrcText(e.crc) + "\n";
  page += "<BR><B>Packet Size: </B>" + NumberText(e.packetSize) + "\n";
  page += std::string("<BR><B>Protected: </B>") + ProtectionText(e.protectedFlag) + "\n";
  if (e.protectedFlag != 1) page += "<BR><B>Adress: </B>" + AddressText(e.address) + "\n";
  if (e.HasData() && e.size != 0) {
    AppendDataTable(page, e, limit);
  } else {
    page += "<BR><BR><DIV class=\"bufftronc\">Buffer not available...</DIV>";
  }
  return page;
}

std::string BuildElementPage(const CPackage& package, int index, std::size_t limit) {
  const CELEMENT* element = package.GetAt(index);
  return element ? BuildElementPage(*element, limit) : std::string();
}

std::string ElementViewPage(const CPackage& package, int index) {
  return std::string(kElementPageCharset) + kElementPageBackLink + BuildElementPage(package, index, kElementPageLimit);
}

bool ShowElement(const CPackage& package, int index, const std::string& path, int* error) {
  const std::string page = ElementViewPage(package, index);
  std::string text;
  text.reserve(page.size() + page.size() / 16);
  for (char c : page) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return WriteFileAtomically(path, text, error);
}

}  // namespace varrow
