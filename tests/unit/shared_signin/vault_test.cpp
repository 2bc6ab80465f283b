// The vault entry against the session's real gnome-keyring: its exact form,
// the lookup with and without a target, and what is never an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "secret/secret.h"
#include "shared_signin/record.h"
#include "test_context.h"
#include "test_support/keyring.h"

using namespace shared_signin;

namespace {

// Sixteen characters, the shortest refresh token these tests use in a usable record: the "token of
// 15" case below drops its first character and gets no record. The punctuation at its end is there
// to go through the JSON and the keyring unchanged.
const std::string T16 = "abcdefghij+/=._~";

// Each test has its own service name, so that tests running in parallel in
// one keyring, and the shell's own suites, never see each other's items.
SigninContext context() {
  // The process id separates test processes and the counter separates calls within one. As each
  // call gives a new service name, a test must keep the context it got; a second call would look
  // at an empty place.
  static std::atomic<int> n{0};
  auto ctx = signin_test::signin_context();
  ctx.vault_service = "test.signin." + std::to_string(getpid()) + "." + std::to_string(n++);
  return ctx;
}

// The tests look into the keyring through this handle and not through the library's own lookup, so
// that a mistake made alike in storing and loading would still show.
secret::Service service() {
  auto s = secret::Service::open();
  if (!s) ADD_FAILURE() << "no Secret Service (run under scripts/test-session): " << s.error();
  return std::move(*s);
}

// Creates an item directly, without vault_store, to stand for one that another client left. It
// carries no target unless extra names one. The function returns void because ASSERT_TRUE needs
// that.
void plant(const SigninContext& ctx, const secret::Attributes& extra, const std::string& secret) {
  secret::Attributes a{{"service", ctx.vault_service}, {"username", "shared"}};
  // Assigned after the two fixed attributes, so an entry in extra under the same name replaces the
  // fixed value.
  for (auto& [k, v] : extra) a[k] = v;
  auto svc = service();
  ASSERT_TRUE(svc.create_item("default", "planted", a, secret, "text/plain").ok());
}

TEST(Vault, StoreWritesTheSharedItemForm) {
  auto ctx = context();
  auto rec = SharedRecord::create("user-1", T16);
  ASSERT_TRUE(rec);
  ASSERT_TRUE(vault_store(ctx, rec->to_json()).ok());

  auto stored = test_support::stored_attributes(ctx.vault_service);
  ASSERT_EQ(stored.size(), 1u);
  // The maps are compared whole, so an attribute too many fails the test just as a missing one
  // does.
  EXPECT_EQ(test_support::without_generic_schema(stored[0]),
            (std::map<std::string, std::string>{{"application", "io.zelto.desktop.sorvel"},
                                                {"service", ctx.vault_service},
                                                {"target", "default"},
                                                {"username", "shared"}}));
  // Searching by service alone also finds an item whose other attributes are wrong, so a stray
  // second item would be counted here.
  auto items = service().search({{"service", ctx.vault_service}});
  ASSERT_EQ(items->size(), 1u);
  // The label is built as account@service:target, followed by the product in parentheses; here the
  // account is "shared" and the target "default".
  EXPECT_EQ(items->front().label(), "shared@" + ctx.vault_service + ":default (Zelto-sorvel 1.1.0)");
  EXPECT_EQ(*items->front().secret(), rec->to_json());

  auto loaded = load_shared_record(ctx);
  ASSERT_EQ(loaded.kind, LoadedRecord::Kind::record);
  EXPECT_EQ(loaded.record->to_json(), rec->to_json());

  // A second store replaces the secret in place: still one item, same label.
  auto rec2 = SharedRecord::create("user-2", T16 + "x");
  // Both the user and the token differ from the first record, so the comparison below can only
  // succeed if the new secret was written.
  ASSERT_TRUE(vault_store(ctx, rec2->to_json()).ok());
  items = service().search({{"service", ctx.vault_service}});
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(*items->front().secret(), rec2->to_json());

  ASSERT_TRUE(vault_delete(ctx).ok());
  // A missing item must load as no_record and not as vault_error: an empty vault is a normal
  // state.
  EXPECT_EQ(load_shared_record(ctx).kind, LoadedRecord::Kind::no_record);
  EXPECT_TRUE(test_support::stored_attributes(ctx.vault_service).empty());
  // Deleting what is not there succeeds.
  EXPECT_TRUE(vault_delete(ctx).ok());
}

// Another application's names are the ones its items carry.
TEST(Vault, StoreUsesTheContextsOwnNames) {
  auto s = signin_test::signin_settings();
  // Only the fresh service name is taken from context(). The application and product set below
  // have to reach the item through make_context.
  s.vault_service = context().vault_service;
  s.application = "org.example.sibling";
  s.product = "Sibling 2.0";
  auto ctx = make_context(s, "/nonexistent-unused");
  ASSERT_TRUE(vault_store(ctx, SharedRecord::create("user-1", T16)->to_json()).ok());
  auto stored = test_support::stored_attributes(s.vault_service);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(test_support::without_generic_schema(stored[0]),
            (std::map<std::string, std::string>{{"application", "org.example.sibling"},
                                                {"service", s.vault_service},
                                                {"target", "default"},
                                                {"username", "shared"}}));
  auto items = service().search({{"service", s.vault_service}});
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().label(), "shared@" + s.vault_service + ":default (Sibling 2.0)");
  EXPECT_EQ(load_shared_record(ctx).kind, LoadedRecord::Kind::record);
  ASSERT_TRUE(vault_delete(ctx).ok());
}

TEST(Vault, ItemWithoutTargetIsFound) {
  auto ctx = context();
  // The record in its array form: version 1, user "u", the token, then the time of the last
  // update. The 5 at the end is what updated_at() returns below.
  plant(ctx, {{"application", "other-client"}}, "[1,\"u\",\"" + T16 + "\",5]");
  auto loaded = load_shared_record(ctx);
  ASSERT_EQ(loaded.kind, LoadedRecord::Kind::record);
  EXPECT_EQ(loaded.record->updated_at(), 5);

  // Stored in place: no target is added, no second item made.
  ASSERT_TRUE(vault_store(ctx, SharedRecord::create("u", T16)->to_json()).ok());
  // The planted application name survives although the context has its own, so storing over a
  // found item leaves its attributes as they were. A target added here would change how the other
  // client's item is found.
  auto stored = test_support::stored_attributes(ctx.vault_service);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].count("target"), 0u);
  EXPECT_EQ(stored[0]["application"], "other-client");

  // Deletion has to find the item without a target too, as loading and storing do.
  ASSERT_TRUE(vault_delete(ctx).ok());
  EXPECT_TRUE(test_support::stored_attributes(ctx.vault_service).empty());
}

// With two equally good matches there is no telling which is the shared record, so loading,
// storing and deleting all fail instead of picking one. The differing application values keep the
// two planted items distinct.
TEST(Vault, SeveralMatchesAreAnError) {
  struct Case {
    const char* name;
    secret::Attributes a, b;
  } cases[] = {
      {"two with the target",
       {{"target", "default"}, {"application", "a"}},
       {{"target", "default"}, {"application", "b"}}},
      {"two without it", {{"application", "a"}}, {{"application", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = context();
    plant(ctx, c.a, SharedRecord::create("u", T16)->to_json());
    plant(ctx, c.b, SharedRecord::create("u", T16)->to_json());
    auto loaded = load_shared_record(ctx);
    EXPECT_EQ(loaded.kind, LoadedRecord::Kind::vault_error);
    EXPECT_FALSE(vault_store(ctx, SharedRecord::create("u", T16)->to_json()).ok());
    EXPECT_FALSE(vault_delete(ctx).ok());
    // Still two: the refused store added no third item and the refused delete removed neither.
    EXPECT_EQ(test_support::stored_attributes(ctx.vault_service).size(), 2u);
    // vault_delete refuses while there are two matches, so the test removes its items one by one
    // through the service.
    auto left = service().search({{"service", ctx.vault_service}});
    for (auto& i : *left) i.remove();
  }
}

// Text that can be read but is not a valid record counts as no_record, while bytes that are not
// UTF-8 are a vault_error. The "v 2" case has a good token, so the version alone rules it out.
TEST(Vault, UnusableSecretsAreNoRecordAndStay) {
  struct Case {
    const char* name;
    std::string secret;
    LoadedRecord::Kind want;
  } cases[] = {
      {"token of 15", "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + T16.substr(1) + "\"}",
       LoadedRecord::Kind::no_record},
      {"v 2", "{\"v\":2,\"user_id\":\"u\",\"refresh_token\":\"" + T16 + "\"}", LoadedRecord::Kind::no_record},
      {"null", "null", LoadedRecord::Kind::no_record},
      {"a JSON string", "\"x\"", LoadedRecord::Kind::no_record},
      {"not UTF-8", "\xff\xfe", LoadedRecord::Kind::vault_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = context();
    plant(ctx, {{"target", "default"}}, c.secret);
    EXPECT_EQ(load_shared_record(ctx).kind, c.want);
    auto items = service().search({{"service", ctx.vault_service}});
    ASSERT_EQ(items->size(), 1u);
    // Loading must not repair or delete what it cannot use; the secret is still there byte for
    // byte.
    EXPECT_EQ(*items->front().secret(), c.secret);
    items->front().remove();
  }
}

}  // namespace
