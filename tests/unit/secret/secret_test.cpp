// The Secret Service client against the session's real gnome-keyring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "secret/secret.h"
#include "sys/sys.h"
#include "test_support/child.h"
#include "test_support/keyring.h"

namespace {

// A service name of this test alone, so parallel tests never meet.
std::string unique_service() {
  static std::atomic<int> n{0};
  return "test.secret." + std::to_string(getpid()) + "." + std::to_string(n++);
}

secret::Service open_service() {
  auto svc = secret::Service::open();
  if (!svc) ADD_FAILURE() << "no Secret Service (run under scripts/test-session): " << svc.error();
  return std::move(*svc);
}

using test_support::stored_attributes;

TEST(Secret, SessionIsEncrypted) {
  auto svc = open_service();
  EXPECT_EQ(svc.session_algorithm(), "dh-ietf1024-sha256-aes128-cbc-pkcs7");
  EXPECT_EQ(svc.session_algorithm(), secret::encrypted_algorithm);
}

TEST(Secret, CreatedItemHasExactlyTheGivenAttributes) {
  auto svc = open_service();
  const auto service = unique_service();
  const secret::Attributes attrs{
      {"service", service}, {"username", "shared"}, {"target", "default"}, {"application", "test-app"}};
  auto item = svc.create_item("default", "shared@x:default (test 1)", attrs,
                              "s\xC3\xA9"
                              "cret",
                              "text/plain");
  ASSERT_TRUE(item.ok()) << item.error();

  auto stored = stored_attributes(service);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(test_support::without_generic_schema(stored[0]),
            (std::map<std::string, std::string>(attrs.begin(), attrs.end())));

  auto found = svc.search({{"service", service}, {"username", "shared"}});
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().label(), "shared@x:default (test 1)");
  auto s = found->front().secret();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s,
            "s\xC3\xA9"
            "cret");
  EXPECT_TRUE(found->front().remove().ok());
}

TEST(Secret, ReplaceSetAndRemove) {
  auto svc = open_service();
  const auto service = unique_service();
  const secret::Attributes attrs{{"service", service}, {"username", "shared"}, {"target", "default"}};
  ASSERT_TRUE(svc.create_item("default", "one", attrs, "first", "text/plain").ok());
  // Creating again with the same attributes replaces the item.
  ASSERT_TRUE(svc.create_item("default", "two", attrs, "second", "text/plain").ok());
  auto found = svc.search(attrs);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(*found->front().secret(), "second");

  // In place: label and attributes stay.
  ASSERT_TRUE(found->front().set_secret("third", "text/plain").ok());
  found = svc.search(attrs);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(*found->front().secret(), "third");
  EXPECT_EQ(found->front().label(), "two");

  ASSERT_TRUE(found->front().remove().ok());
  found = svc.search(attrs);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
}

TEST(Secret, SearchReturnsEveryMatch) {
  auto svc = open_service();
  const auto service = unique_service();
  ASSERT_TRUE(svc.create_item("default", "a", {{"service", service}, {"username", "shared"}, {"target", "a"}}, "1",
                              "text/plain")
                  .ok());
  ASSERT_TRUE(svc.create_item("default", "b", {{"service", service}, {"username", "shared"}, {"target", "b"}}, "2",
                              "text/plain")
                  .ok());
  auto found = svc.search({{"service", service}, {"username", "shared"}});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->size(), 2u);
  for (auto& i : *found) EXPECT_TRUE(i.remove().ok());
}

TEST(Secret, NoBusIsAnError) {
  test_support::Child probe({SECRET_PROBE}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
  auto line = probe.read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->rfind("error ", 0), 0u) << *line;
  EXPECT_EQ(probe.wait(), 1);
}

TEST(Secret, UnknownCollectionIsAnError) {
  auto svc = open_service();
  auto r = svc.create_item("no-such-alias", "x", {{"service", unique_service()}}, "1", "text/plain");
  EXPECT_FALSE(r.ok());
}

}  // namespace
