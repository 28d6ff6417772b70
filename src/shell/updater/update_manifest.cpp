/*
 * Parses a manifest body into what each reader needs, through the shared parse_manifest and
 * optional_text, so that a missing text reads as empty while one of a wrong type fails the
 * document. The precheck reader collects the version of each platform entry; the facility's reader
 * looks at the top-level version first and at this platform's entry only when that is newer.
 */
#include "src/shell/updater/update_manifest.hpp"

#include "src/base/json.hpp"
#include "src/base/text_template.hpp"
#include "src/shell/updater/dotted_version.hpp"
#include "src/shell/updater/texts.hpp"

namespace pellix::shell::updater {

namespace {

Result<Json> parse_manifest(std::string_view body) {
  return parse_json(body, JsonParseOptions{.refuse_duplicate_keys = true});
}

// A present key of another type makes the document unreadable, as a typed reader would.
Result<std::string> optional_text(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (m == nullptr) return std::string();
  if (!m->is_string()) return fail(fill(texts::kManifestFieldType, key));
  return m->get<std::string>();
}

}  // namespace

Result<PrecheckManifest> read_precheck_manifest(std::string_view body) {
  PELLIX_TRY(Json doc, parse_manifest(body));
  if (!doc.is_object()) return fail(fill(texts::kManifestFieldType, "."));
  PrecheckManifest out;
  PELLIX_TRY(out.version, optional_text(doc, "version"));
  const Json* platforms = json_member(doc, "platforms");
  // Without platforms the document is still valid and the map stays empty; precheck_manifest then
  // finds no entry and answers nothing.
  if (platforms == nullptr) return out;
  if (!platforms->is_object()) return fail(fill(texts::kManifestFieldType, "platforms"));
  // One malformed entry fails the whole document, even when it belongs to another platform.
  for (const auto& [target, entry] : platforms->items()) {
    if (!entry.is_object()) return fail(fill(texts::kManifestFieldType, target));
    PELLIX_TRY(out.platforms[target], optional_text(entry, "version"));
  }
  return out;
}

Result<std::optional<UpdateOffer>> read_facility_manifest(std::string_view body, std::string_view app_version) {
  PELLIX_TRY(Json doc, parse_manifest(body));
  if (!doc.is_object()) return fail(fill(texts::kManifestFieldType, "."));
  UpdateOffer offer;
  PELLIX_TRY(offer.version, optional_text(doc, "version"));
  // Decided before the entry is read, so a manifest with nothing newer may lack a url or signature
  // without an error.
  if (!is_newer_version(offer.version, app_version)) return std::optional<UpdateOffer>();
  const Json* entry = nullptr;
  if (const Json* platforms = json_object(doc, "platforms")) entry = json_object(*platforms, texts::kTarget);
  // A missing entry is read as an empty object and so ends in the kNoUrl error, not in a quiet
  // no-update.
  const Json none = Json::object();
  if (entry == nullptr) entry = &none;
  PELLIX_TRY(offer.url, optional_text(*entry, "url"));
  PELLIX_TRY(offer.signature, optional_text(*entry, "signature"));
  if (offer.url.empty()) return fail(std::string(texts::kNoUrl));
  if (offer.signature.empty()) return fail(std::string(texts::kNoSignature));
  return std::optional<UpdateOffer>(std::move(offer));
}

std::string manifest_url(std::string_view endpoint) {
  std::string out;
  for (std::size_t i = 0; i < endpoint.size();) {
    // Inserted text is not scanned again: a/{{target}}/b gives a/linux-x86_64/b, the index jumping
    // the placeholder's 10 characters.
    if (endpoint.substr(i).starts_with(texts::kTargetPlaceholder)) {
      out += texts::kTarget;
      i += texts::kTargetPlaceholder.size();
    } else {
      out += endpoint[i++];
    }
  }
  return out;
}

}  // namespace pellix::shell::updater
