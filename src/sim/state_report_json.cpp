// The inspect report as one JSON document, for scripts and CI.
#include "base/json_writer.h"
#include "sim/state_report.h"

namespace varrow::sim {
namespace {

// Writes the bytes as plain numbers, so 0x0A and 0xFF become 10 and 255. An empty input still
// gives an array.
void HexArray(JsonWriter& json, const Bytes& bytes) {
  json.BeginArray();
  for (std::uint8_t b : bytes) json.Int(b);
  json.EndArray();
}

// Appends one object to the array the caller has open. Unlike the text report, it writes the size,
// CRC and end fields even when indexFound is false, so readers must check that field first.
void WriteLocation(JsonWriter& json, const LocationReport& lr) {
  const DecodedTable& t = lr.table;
  json.BeginObject()
      .Field("location", LocationName(lr.location))
      .Field("tableStart", lr.tableStart)
      .Field("indexFound", t.indexFound)
      .Field("sizeValid", t.sizeValid)
      .Field("crcValid", t.crcValid)
      .Field("endFound", t.endFound)
      .Field("indexCrc", static_cast<int>(t.indexCrc))
      .Field("computedCrc", static_cast<int>(t.computedCrc))
      .Field("problem", t.problem);
  json.Key("elements").BeginArray();
  for (const ElementReport& er : lr.elements) {
    const TableEntry& e = er.entry;
    json.BeginObject()
        .Field("name", e.name)
        .Field("type", TypeName(e.type))
        .Field("protected", e.protectedBit)
        .Field("address", e.address)
        .Field("size", e.size)
        .Field("version", static_cast<int>(e.version))
        .Field("crc", static_cast<int>(e.crc))
        .Field("inFlash", er.inFlash);
    // Outside the flash no CRC was computed, and the field's default of 0 could pass for a real
    // one, so null is written.
    json.Key("dataCrc");
    if (er.inFlash)
      json.Int(er.dataCrc);
    else
      json.Null();
    json.EndObject();
  }
  json.EndArray().Key("overlaps").BeginArray();
  for (const std::string& o : lr.overlaps) json.String(o);
  json.EndArray().EndObject();
}

}  // namespace

std::string FormatReportJson(const InspectReport& r) {
  JsonWriter json;
  json.BeginDocument();
  // An error gives a document with that one key, so a script has to look for it before reading the
  // others.
  if (!r.error.empty()) {
    json.Field("error", r.error).EndObject();
    return json.Text();
  }
  json.Field("profile", r.profile).Key("locations").BeginArray();
  for (const LocationReport& lr : r.locations) WriteLocation(json, lr);
  json.EndArray();
  // The key is present in every report without an error: null means no block was found, while an
  // object with "empty" true means one was found without content.
  json.Key("custom");
  if (r.hasCustom) {
    const DecodedCustomParams& c = r.custom;
    json.BeginObject().Field("name", r.customName).Field("empty", c.empty);
    if (!c.empty) {
      json.Field("crcValid", c.crcValid)
          .Field("crcField", static_cast<int>(c.crcField))
          .Field("computedCrc", static_cast<int>(c.computedCrc))
          .Field("sizeField", static_cast<int>(c.sizeField))
          .Field("problem", c.problem);
      json.Key("settings");
      HexArray(json, c.params.settings);
      json.Key("calibration");
      // Null stands for no section at all, an empty array for a section with no bytes.
      if (c.params.noCalibration)
        json.Null();
      else
        HexArray(json, c.params.calibration);
    }
    json.EndObject();
  } else {
    json.Null();
  }
  // This key appears only for PLD reports, and gpt must then hold at least 80 bytes.
  if (r.pld) {
    json.Key("pld").BeginObject().Key("serialNumber");
    HexArray(json, Bytes(r.gpt.begin() + 69, r.gpt.begin() + 79));
    json.Field("testedFlag", static_cast<int>(r.gpt[79])).Field("records", static_cast<std::uint64_t>(r.pldRecords));
    json.EndObject();
  }
  json.Field("printedBytes", static_cast<std::uint64_t>(r.printedBytes)).Key("violations").BeginArray();
  for (const std::string& v : r.violations) json.String(v);
  json.EndArray().EndObject();
  return json.Text();
}

}  // namespace varrow::sim
