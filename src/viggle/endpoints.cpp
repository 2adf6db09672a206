// The service's operations: check, build the body, send, read the answer record.
#include <utility>

#include "viggle/client.h"

namespace viggle {
namespace {

// Returns the refusal, or nullopt when the request may go ahead. The limit itself is allowed: a
// cost of 25 against a limit of 25 passes, 26 gives CostLimit{26, 25}. The create operations call
// it first, so a refused request is neither built nor sent.
std::optional<Error> over_limit(Credits cost, uint32_t limit) {
  if (cost.count > limit) return Error{Error::CostLimit{cost.count, limit}};
  return std::nullopt;
}

// Takes the whole Result of a request, so a call to get or post can be passed straight in. An
// error goes on unchanged and the parser runs only on a body that arrived.
template <class T>
Result<T> parse_answer(Result<std::string> answer) {
  if (!answer) return std::move(answer).error();
  return client::parse<T>(*answer);
}

// Strips the list record down to its entries, so callers get a plain vector; a failed request or
// parse comes back as the error.
Result<std::vector<types::Asset>> asset_list(Result<std::string> answer) {
  auto list = parse_answer<types::AssetList>(std::move(answer));
  if (!list) return std::move(list).error();
  return std::move(list->data);
}

// Shared by the single-record reads. The path builder can refuse an id, and then the error returns
// before any request is made.
template <class T>
Result<T> read_by_id(const Client& c, std::string_view collection, const std::string& id,
                     std::string_view suffix = "", const Query& query = {}) {
  auto path = client::path(collection, id, suffix);
  if (!path) return std::move(path).error();
  return parse_answer<T>(c.get(*path, query));
}

Result<void> delete_by_id(const Client& c, std::string_view collection, const std::string& id) {
  auto path = client::path(collection, id, "");
  if (!path) return std::move(path).error();
  return c.del(*path);
}

// The form arrives as a Result, so an error from building it surfaces here and nothing is posted.
// The body may hold a whole file, hence the move.
template <class T>
Result<T> send_form(const Client& c, std::string_view path, Result<form::Form> form) {
  if (!form) return std::move(form).error();
  return parse_answer<T>(c.post_form(path, std::move(*form)));
}

// An export record can arrive without an address; that becomes NoDownload carrying the id, so the
// message names the item.
Result<std::string> download_from(const Client& c, const std::string& id, const std::optional<std::string>& url) {
  if (!url) return Error{Error::NoDownload{id}};
  return c.download(*url);
}

}  // namespace

Result<types::Asset> Client::create_character(const CharacterRequest& request, uint32_t limit) const {
  if (auto refused = over_limit(request.cost(), limit)) return std::move(*refused);
  return send_form<types::Asset>(*this, "/v1/characters", request.form());
}

Result<types::Asset> Client::character(const std::string& id) const {
  return read_by_id<types::Asset>(*this, "characters", id);
}

Result<std::vector<types::Asset>> Client::characters() const { return asset_list(get("/v1/characters")); }

Result<types::CharacterExport> Client::character_export(const std::string& id) const {
  return read_by_id<types::CharacterExport>(*this, "characters", id, "/export", {{"download_type", "vsplat"}});
}

// Makes two requests: the export record for the address, then the file behind it. The record is
// read again on each call.
Result<std::string> Client::download_vsplat(const std::string& id) const {
  auto exported = character_export(id);
  if (!exported) return std::move(exported).error();
  return download_from(*this, id, exported->vsplat_url);
}

// Checks the address itself because download_from returns the bytes as a string, while here they
// go to the sink. The sink is not handed on until an address is known.
Result<void> Client::download_vsplat(const std::string& id, const Sink& sink) const {
  auto exported = character_export(id);
  if (!exported) return std::move(exported).error();
  if (!exported->vsplat_url) return Error{Error::NoDownload{id}};
  return download(*exported->vsplat_url, sink);
}

Result<void> Client::delete_character(const std::string& id) const { return delete_by_id(*this, "characters", id); }

Result<types::Image> Client::create_image(const ImageRequest& request, uint32_t limit) const {
  if (auto refused = over_limit(request.cost(), limit)) return std::move(*refused);
  return send_form<types::Image>(*this, "/v1/images", request.form());
}

Result<types::Image> Client::image(const std::string& id) const { return read_by_id<types::Image>(*this, "images", id); }

// Works from the addresses in the record it is given and does not read the record again. The
// result keeps the order of the pictures. It is all or nothing: the first missing address or
// failed download returns its error and drops the pictures already fetched. A record without
// pictures gives an empty vector.
Result<std::vector<std::string>> Client::download_images(const types::Image& image) const {
  std::vector<std::string> pictures;
  for (const auto& picture : image.images) {
    auto bytes = download_from(*this, image.id, picture.url);
    if (!bytes) return std::move(bytes).error();
    pictures.push_back(std::move(*bytes));
  }
  return pictures;
}

Result<types::Video> Client::create_render(const RenderRequest& request, uint32_t limit) const {
  if (auto refused = over_limit(request.cost(), limit)) return std::move(*refused);
  // The form goes directly into post_form, without the error step that send_form adds for the
  // other form requests.
  return parse_answer<types::Video>(post_form("/v1/renders", request.form()));
}

Result<types::Video> Client::video(const std::string& id) const { return read_by_id<types::Video>(*this, "videos", id); }

Result<types::Asset> Client::create_video_motion(const VideoMotion& request, uint32_t limit) const {
  if (auto refused = over_limit(request.cost(), limit)) return std::move(*refused);
  return send_form<types::Asset>(*this, "/v1/motions", request.form());
}

Result<types::Asset> Client::create_text_motion(const TextMotion& request, uint32_t limit) const {
  // The price is a constant of the type, so this check needs none of the request's fields.
  if (auto refused = over_limit(TextMotion::kCost, limit)) return std::move(*refused);
  auto body = request.json();
  if (!body) return std::move(body).error();
  return parse_answer<types::Asset>(post("/v1/motions", "application/json", *body));
}

Result<types::Asset> Client::motion(const std::string& id) const { return read_by_id<types::Asset>(*this, "motions", id); }

Result<std::vector<types::Asset>> Client::motions() const { return asset_list(get("/v1/motions")); }

Result<types::MotionExport> Client::motion_export(const std::string& id) const {
  return read_by_id<types::MotionExport>(*this, "motions", id, "/export", {{"download_type", "glb"}});
}

// One export record carries the addresses of all the file kinds; the switch picks one, and a kind
// that has no address ends in NoDownload even if the others have one.
Result<std::string> Client::download_motion(const std::string& id, MotionFile file) const {
  auto exported = motion_export(id);
  if (!exported) return std::move(exported).error();
  switch (file) {
    case MotionFile::Mixamo: return download_from(*this, id, exported->mixamo_url);
    case MotionFile::Metahuman: return download_from(*this, id, exported->metahuman_url);
    case MotionFile::MetahumanBody: return download_from(*this, id, exported->metahuman_body_url);
  }
  // Reached only if the enum holds a value outside its named kinds; the function still needs a
  // result then.
  return Error{Error::NoDownload{id}};
}

Result<void> Client::delete_motion(const std::string& id) const { return delete_by_id(*this, "motions", id); }

// The balance is handed out as the double of the answer record, not as Credits, whose count is a
// whole number.
Result<double> Client::credits() const {
  auto balance = parse_answer<types::CreditBalance>(get("/v1/credits"));
  if (!balance) return std::move(balance).error();
  return balance->balance;
}

}  // namespace viggle
