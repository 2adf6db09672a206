/*
 * Runs the client against a server on the loopback address that hands out a scripted list of
 * answers and records the requests it receives. A test lists its answers in the order the client
 * will ask for them, makes its calls through a client from client_for, and then compares the
 * results with server.requests(). The order matters: a call that sends two requests, such as a
 * download, uses up two answers, and a request too many or too few shifts the rest. "{base}" in an
 * answer stands for the server's own address. The memory tests work in a forked child, since they
 * measure or limit a whole process.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/test_afresh.h"
#include "common/test_child.h"
#include "viggle/client.h"
#include "viggle/limits.h"
#include "viggle/test_server.h"

namespace viggle {
namespace loopback_test {
namespace {

using testing::Answer;
using testing::TestServer;

// The second option lets the client speak plain http to the loopback address; without it even this
// server is refused.
Client client_for(const TestServer& server) { return Client::make("testkey", Options{server.base(), true}); }

// Takes the error out of a result that should have failed. If it succeeded, the expectation fails
// but the test goes on with a placeholder error, because error() is only asked for when the result
// holds one.
template <class T>
Error error_of(const Result<T>& r) {
  EXPECT_FALSE(r.ok());
  return r ? Error{Error::Transport{"(no error)"}} : r.error();
}

TEST(ViggleLoopback, ErrorAnswersBecomeHttpErrors) {
  // 6 + 494 = 500 characters, well past the 200 that an error message keeps of a body it cannot
  // read.
  const std::string html = "<html>" + std::string(494, 'x');
  TestServer server({
      {404, R"({"error":{"code":"not_found","message":"Character not found","request_id":"body-id"}})",
       {"X-Request-Id: req-7"}},
      {502, html},
      {500, R"({"error":{"code":"boom","message":12,"request_id":"r-body"}})"},
      {503, ""},
      {401, R"({"error":"nope"})", {"x-request-id: bad\x01id"}},
  });
  const Client client = client_for(server);

  // The body names a request id as well ("body-id"); the one in the header wins.
  const Error not_found = error_of(client.character("c1"));
  EXPECT_EQ(not_found.message(), "404 not_found: Character not found");
  EXPECT_EQ(not_found.get<Error::Http>()->request_id, "req-7");

  const Error gateway = error_of(client.get("/v1/credits"));
  const auto* http = gateway.get<Error::Http>();
  ASSERT_TRUE(http);
  EXPECT_EQ(http->status, 502);
  EXPECT_EQ(http->code, "unknown");
  EXPECT_EQ(http->message, html.substr(0, 200));

  // A message that is not a string is replaced by the raw body, while the code and the request id
  // beside it are still used. With no header, the id comes from the body.
  const Error numeric = error_of(client.get("/v1/credits"));
  const auto* fallback = numeric.get<Error::Http>();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->code, "boom");
  EXPECT_EQ(fallback->message, R"({"error":{"code":"boom","message":12,"request_id":"r-body"}})");
  EXPECT_EQ(fallback->request_id, "r-body");

  EXPECT_EQ(error_of(client.get("/v1/credits")).message(), "503 unknown: ");

  // Here "error" is a string and not an object, so there is no code to take, and the header's id
  // is dropped because it holds a control character.
  const Error plain = error_of(client.get("/v1/credits"));
  const auto* odd = plain.get<Error::Http>();
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->code, "unknown");
  EXPECT_FALSE(odd->request_id);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/characters/c1");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer testkey");
  EXPECT_EQ(requests[0].header("X-Viggle-Source"), std::string(form::kClientId));
}

TEST(ViggleLoopback, AnswerSizeLimit) {
  const std::size_t limit = 10 * 1024 * 1024;
  // Exactly the limit passes and one byte more is a transport error. The third answer is short,
  // but its bytes are not valid UTF-8, which fails the same way.
  TestServer server({{200, std::string(limit, 'a')}, {200, std::string(limit + 1, 'a')}, {200, "\xff\xfe"}});
  const Client client = client_for(server);
  auto full = client.get("/v1/credits");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->size(), limit);
  EXPECT_TRUE(error_of(client.get("/v1/credits")).is<Error::Transport>());
  EXPECT_TRUE(error_of(client.get("/v1/credits")).is<Error::Transport>());
}

// Answers are read no deeper than 64 levels: the 64th still builds, the 65th ends the read
// before anything past it is built.
TEST(ViggleLoopback, AnswersNestAtMost64Deep) {
  // Gives depth opening brackets and as many closing ones, so nested(2) is "[[]]".
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  TestServer server({{200, nested(64)}, {200, nested(65)}, {500, nested(65)}});
  const Client client = client_for(server);
  // At 64 levels the text is read in full and only then refused as a record: the outermost array
  // holds one element where an Asset has ten members.
  EXPECT_EQ(error_of(client.character("c1")).message(), "unexpected answer: invalid length 1, expected struct Asset with 10 elements");
  EXPECT_EQ(error_of(client.character("c1")).message(), "unexpected answer: the answer nests deeper than 64 levels");
  // An error answer that is too deep still reports its status, with the raw body as the message.
  // The body has 2 * 65 = 130 characters, so none of it is cut off.
  EXPECT_EQ(error_of(client.character("c1")).message(), "500 unknown: " + nested(65).substr(0, 130));
}

// A 10 MiB answer of "[" (the answer cap), whether the service says 200 or 500, fails soon
// and under 100 MB in a forked child (under the sanitizers 1 MiB, and no figures).
TEST(ViggleLoopback, DeepAnswersFailInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t length = std::size_t{1} << 20;
#else
  const std::size_t length = kAnswerLimit;
#endif
  // What a test expectation records in a forked child does not reach the parent, so the child
  // hands its messages back as text and the parent compares them. Server and client are made
  // inside the child.
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    Answer deep{200, ""};
    deep.filler = length;
    Answer refused = deep;
    refused.status = 500;
    TestServer server({deep, refused});
    const Client client = client_for(server);
    text = error_of(client.character("c1")).message();
    text += "\n" + error_of(client.character("c1")).message();
    return 0;
  });
  ASSERT_TRUE(run.exited && run.status == 0) << run.status;
  // The 200 brackets are the start of the body, cut to the length an error message keeps.
  EXPECT_EQ(run.text, "unexpected answer: the answer nests deeper than 64 levels\n500 unknown: " + std::string(200, '['));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(run.peak_bytes, std::uint64_t{100} << 20);
  EXPECT_LT(run.cpu_seconds, 5.0);  // ten times the idle cost
  RecordProperty("peak_kb", std::to_string(run.peak_bytes / 1024));
#endif
}

// An answer that does not fit in the memory left is named by its request: in a child limited
// to a little more address space than it holds, a 10 MiB error answer meets a
// std::bad_alloc while it is read.
TEST(ViggleLoopback, OutOfMemoryNamesTheRequest) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves far more address space than any limit leaves";
#else
  // Earlier cases' freed heap would serve the allocation that is meant to fail.
  if (common::testing::rerun_afresh()) return;
  const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& text) {
    Answer refused{500, ""};
    refused.filler = kAnswerLimit;
    TestServer server({refused});
    const Client client = client_for(server);
    // Set only after the server and the client exist, so that the 10 MiB answer is what runs out
    // of room: 4 MiB more cannot hold it.
    common::testing::limit_address_space_to_current_plus(4u << 20);
    // The query is passed to show that it stays out of the message, which names only the method
    // and the path.
    text = error_of(client.get("/v1/characters/c1", {{"page", "2"}})).message();
    return 0;
  });
  ASSERT_TRUE(run.exited && run.status == 0) << run.status;
  EXPECT_EQ(run.text, "GET /v1/characters/c1: Cannot allocate memory");
#endif
}

TEST(ViggleLoopback, DownloadsCarryNoKey) {
  // Each download first asks for the export and then fetches the address it names: answers 1 and 2
  // serve the first call, 3 and 4 the second. The fifth names no address, so the third call ends
  // after one request.
  TestServer server({
      {200, R"({"id":"c1","status":"processing","vsplat_url":"{base}/files/c1.vsplat"})"},
      {403, "denied"},
      {200, R"({"id":"c1","status":"ready","vsplat_url":"{base}/files/c1.vsplat"})"},
      {200, std::string("VIGG\0bytes", 10)},
      {200, R"({"id":"c1","status":"ready"})"},
  });
  const Client client = client_for(server);
  // The export still says "processing", yet the file is asked for: the address decides, not the
  // status. The body "denied" does not appear in the message.
  EXPECT_EQ(error_of(client.download_vsplat("c1")).message(), "403 download_failed: the download answered 403");
  auto bytes = client.download_vsplat("c1");
  ASSERT_TRUE(bytes) << bytes.error().message();
  // The length is given because the bytes hold a NUL, at which a plain literal would end: 4 + 1 +
  // 5 = 10.
  EXPECT_EQ(*bytes, std::string("VIGG\0bytes", 10));
  EXPECT_EQ(error_of(client.download_vsplat("c1")).message(), "c1 is ready but offers no download");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, "/v1/characters/c1/export?download_type=vsplat");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer testkey");
  // The file may lie on another host, so its request must carry neither the key nor the source
  // header, even though here it goes to the same server.
  EXPECT_EQ(requests[1].target, "/files/c1.vsplat");
  EXPECT_FALSE(requests[1].header("Authorization"));
  EXPECT_FALSE(requests[1].header("X-Viggle-Source"));
  EXPECT_FALSE(requests[3].header("Authorization"));
}

TEST(ViggleLoopback, RedirectsAreNotFollowed) {
  // The third answer would satisfy a client that followed a redirect; it must stay unused, which
  // the count of two requests shows.
  TestServer server({
      {302, "", {"Location: {base}/v1/elsewhere"}},
      {302, "", {"Location: {base}/files/other"}},
      {200, R"({"balance":1})"},
  });
  const Client client = client_for(server);
  const Error redirect = error_of(client.credits());
  const auto* moved = redirect.get<Error::Http>();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(error_of(client.download(server.base() + "/files/x")).message(),
            "302 download_failed: the download answered 302");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ViggleLoopback, RefusedRequestsSendNothing) {
  TestServer server({{200, R"({"id":"new","status":"queued"})"}});
  const Client client = client_for(server);
  // Ids become part of the path, so a slash, a dot, a space or an empty id is refused before a
  // request is made.
  for (const char* id : {"a/b", "a.b", "a b", ""}) {
    const Error e = error_of(client.character(id));
    EXPECT_EQ(e.message(), std::string("invalid request: '") + id + "' is not a valid id");
    EXPECT_TRUE(error_of(client.character_export(id)).is<Error::InvalidRequest>());
    EXPECT_TRUE(error_of(client.delete_motion(id)).is<Error::InvalidRequest>());
  }
  // The cost is checked before the photo is read: the file does not exist.
  CharacterRequest all{form::Source{}, std::nullopt, std::nullopt, false, CharacterRequest::Type::All,
                       CharacterRequest::JointSet::Body};
  auto photo = form::Source::from_path("testdata/no such photo.jpg");
  ASSERT_FALSE(photo);
  // The limit is one credit below the price of 26. The same request goes through below with a
  // limit of 26, so a limit equal to the price is enough.
  const Error over = error_of(client.create_character(all, 25));
  EXPECT_EQ(over.message(), "costs 26 credits ($0.26), over the limit of 25 credits ($0.25); nothing was sent");
  TextMotion motion{"walk", {}, {}, {}, {}};
  EXPECT_TRUE(error_of(client.create_text_motion(motion, 9)).is<Error::CostLimit>());
  EXPECT_TRUE(server.requests().empty());

  all.image = form::Source{form::Source::Url{"https://photos/me.jpg"}};
  auto sent = client.create_character(all, 26);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->id, "new");
  // Counts the whole test: the accepted request is the only one that arrived.
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST(ViggleLoopback, PlainHttpOnlyToLoopbackUnderTheTestOption) {
  TestServer server({{200, R"({"balance":1})"}});
  // Keeps the colon, as in ":8080", so it can be appended to a host. The http cases thus aim at
  // the port this server listens on.
  const std::string port = server.base().substr(server.base().rfind(':'));
  // The file address ends in "#" so that a path appended to it becomes a fragment and the address
  // still names the file.
  const std::pair<Options, const char*> refused[] = {
      {Options{server.base(), false}, "loopback without the test option"},
      {Options{"http://localhost" + port, true}, "a name, not the loopback address"},
      {Options{"http://127.0.0.1.example.com" + port, true}, "a look-alike name"},
      {Options{"http://10.0.0.1" + port, true}, "another address"},
      {Options{"ftp://127.0.0.1" + port, true}, "another scheme"},
      {Options{"file:///etc/passwd#", true}, "a file"},
  };
  for (const auto& [options, what] : refused) {
    SCOPED_TRACE(what);
    // Making the client does not report a bad address; the error comes with the first call.
    const Client client = Client::make("testkey", options);
    EXPECT_TRUE(error_of(client.credits()).is<Error::Transport>());
  }
  const Client broken = Client::make("sk-SECRET\r\nX-Injected: 1", Options{server.base(), true});
  const Error injected = error_of(broken.credits());
  EXPECT_EQ(injected.message(), "invalid request: the API key holds a control character");
  // The rule also covers addresses passed to download, not just the base: this client has an https
  // base and must still refuse a plain http file.
  const Client strict = Client::make("testkey", Options{"https://127.0.0.1" + port, false});
  EXPECT_TRUE(error_of(strict.download(server.base() + "/files/x")).is<Error::Transport>());
  EXPECT_TRUE(server.requests().empty());

  // The single scripted answer is still unused, so this call shows that the server was reachable
  // all along.
  auto allowed = client_for(server).credits();
  ASSERT_TRUE(allowed) << allowed.error().message();
  EXPECT_EQ(*allowed, 1.0);
}

TEST(ViggleLoopback, OperationsFormTheirRequests) {
  // Seven answers for six calls, as download_motion takes the fourth and the fifth. The empty 204
  // is a success for a delete, while the empty 200 at the end is no balance and fails.
  TestServer server({
      {200, R"({"id":"m1","status":"queued"})"},
      {204, ""},
      {200, R"({"data":[]})"},
      {200, R"({"id":"m1","status":"ready","metahuman_url":"{base}/files/m.glb"})"},
      {200, "glb"},
      {200, R"({"id":"v1","status":"queued"})"},
      {200, ""},
  });
  const Client client = client_for(server);
  auto motion = client.create_text_motion(TextMotion{"walk", {}, 5.0f, {}, true}, 10);
  ASSERT_TRUE(motion) << motion.error().message();
  EXPECT_TRUE(client.delete_character("c1"));
  auto motions = client.motions();
  ASSERT_TRUE(motions);
  EXPECT_TRUE(motions->empty());
  auto glb = client.download_motion("m1", MotionFile::Metahuman);
  ASSERT_TRUE(glb) << glb.error().message();
  EXPECT_EQ(*glb, "glb");
  auto render = client.create_render(RenderRequest{"c1", "m1", 1.5f}, 2);
  ASSERT_TRUE(render) << render.error().message();
  EXPECT_TRUE(error_of(client.credits()).is<Error::UnexpectedAnswer>());

  const auto r = server.requests();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].method, "POST");
  EXPECT_EQ(r[0].target, "/v1/motions");
  EXPECT_EQ(r[0].header("Content-Type"), "application/json");
  // Members that were not set are left out, and the rest stand in alphabetical order.
  EXPECT_EQ(r[0].body, R"({"duration_seconds":5.0,"smooth":true,"text":"walk"})");
  EXPECT_EQ(r[1].method, "DELETE");
  EXPECT_EQ(r[1].target, "/v1/characters/c1");
  EXPECT_EQ(r[2].target, "/v1/motions");
  // The metahuman file is asked for as "glb"; metahuman_url in the answer then gives the address.
  EXPECT_EQ(r[3].target, "/v1/motions/m1/export?download_type=glb");
  EXPECT_EQ(r[4].target, "/files/m.glb");
  EXPECT_EQ(r[5].target, "/v1/renders");
  EXPECT_TRUE(r[5].header("Content-Type")->starts_with("multipart/form-data; boundary=dovr-racing-"));
  // A form part is its headers, an empty line and the value, hence the doubled line break before
  // c1.
  EXPECT_NE(r[5].body.find("name=\"character_id\"\r\n\r\nc1\r\n"), std::string::npos);
  // With an Expect header the client would wait for the server's go-ahead before sending the body.
  EXPECT_FALSE(r[5].header("Expect"));
}

}  // namespace
}  // namespace loopback_test
}  // namespace viggle
