#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "framework/acl.h"
#include "shell_app/context.h"
#include "tolve/build_config.h"
#include "url/url.h"

namespace {

using tolve::shell_app::build_application_context;

const tolve::framework::Context& context() {
  static const tolve::framework::Context built = [] {
    auto c = build_application_context();
    if (!c.ok()) throw std::runtime_error(c.error());
    return std::move(c).value();
  }();
  return built;
}

tolve::framework::CallerOrigin remote(const std::string& address) {
  auto u = tolve::url::parse(address);
  if (!u.ok()) throw std::runtime_error(address + ": " + u.error());
  return tolve::framework::CallerOrigin::remote(std::move(u).value());
}

std::string maker_host(const std::string& label) {
  return "https://" + label + "." + std::string(tolve::build::kMakerDomain);
}

TEST(ApplicationContext, CarriesTheBuiltInConfiguration) {
  const tolve::framework::Context& c = context();
  EXPECT_EQ(c.product_name(), "Tolve-pellory");
  EXPECT_FALSE(c.publisher().has_value());
  EXPECT_EQ(c.identifier(), "io.tolve.desktop.pellory");
  EXPECT_EQ(c.version(), "1.0.0");
  EXPECT_TRUE(c.config().global_page_object);
  EXPECT_EQ(c.assets().size(), 1u);
  ASSERT_NE(c.assets().find("/index.html"), nullptr);
  EXPECT_EQ(c.icon().width, 16);
  EXPECT_EQ(c.icon().rgba.size(), 16u * 16u * 4u);
  EXPECT_EQ(c.capabilities().keys().size(), 112u);
  for (const auto& [key, entries] : c.capabilities().keys()) EXPECT_EQ(entries.size(), 4u) << key;
}

// Who may call, judged by the access check over the table the program is built with.
TEST(ApplicationContext, AccessCheckAdmitsOnlyTheGrantedWindowsAndOrigins) {
  // The platform's scheme and host; the build's origin may name a port, which no entry compares.
  const std::string_view origin = tolve::build::kPlatformOrigin;
  const std::string platform(origin.substr(0, origin.find(':', origin.find("://") + 3)));
  struct Case {
    const char* key;
    const char* window;
    tolve::framework::CallerOrigin origin;
    bool admitted;
  };
  const Case cases[] = {
      {"tolve_signin_state", "main", remote(platform + "/app/pellory?x=1#y"), true},
      {"tolve_signin_state", "main", tolve::framework::CallerOrigin::local(), true},
      {"tolve_signin_state", "main", remote(std::string(origin) + "/app/pellory"), true},
      {"tolve_signin_state", "main", remote(platform + ":1234/"), true},
      {"tts_available", "tolve-game", remote(platform + "/app/pellory"), false},
      {"tts_available", "tolve-battle-", remote(platform + "/"), true},
      {"tts_available", "private-anything", remote(platform + "/"), true},
      {"tts_available", "main2", remote(platform + "/"), false},
      {"tts_available", "Main", remote(platform + "/"), false},
      {"tolve_app_ready", "main", remote(std::string(tolve::build::kSecondOrigin) + "/"), true},
      {"tolve_app_ready", "main", remote(maker_host("a.b") + "/deep/path"), true},
      {"tolve_app_ready", "main", remote("https://" + std::string(tolve::build::kMakerDomain) + "/"), false},
      {"tolve_app_ready", "main", remote("http" + platform.substr(5) + "/"), false},
      {"tolve_app_ready", "main", remote("https://evil.test/"), false},
      {"tolve_app_ready", "main", remote(platform + ".evil.test/"), false},
      {"kelvo_devtools", "main", remote(platform + "/"), true},
      {"plugin:window|title", "main", remote(platform + "/"), true},
      {"plugin:window|set_title", "main", remote(platform + "/"), false},
      {"plugin:window|close", "main", remote(platform + "/"), false},
      {"plugin:tray|new", "main", remote(platform + "/"), true},
      {"no_such_command", "main", remote(platform + "/"), false},
  };
  for (const Case& c : cases) {
    auto checked = tolve::framework::check_access(context().capabilities(), c.key, c.window, c.window, c.origin);
    EXPECT_EQ(checked.ok(), c.admitted) << c.key << " from " << c.window;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(ContextThread, GivesTheBuiltContextOrNothing) {
  EXPECT_TRUE(tolve::shell_app::build_context_on_thread(build_application_context).ok());
  auto failed = tolve::shell_app::build_context_on_thread(
      [] { return tolve::Result<tolve::framework::Context>(tolve::error("bad pattern")); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "bad pattern");
  auto threw = tolve::shell_app::build_context_on_thread([]() -> tolve::Result<tolve::framework::Context> {
    throw std::runtime_error("out of memory");
  });
  ASSERT_FALSE(threw.ok());
  EXPECT_EQ(threw.error(), "out of memory");
}

TEST(ContextThread, RunsOnALargeStack) {
  // Threads made without a stack size of their own get 1 MiB meanwhile, so only the context
  // thread's own setting can give it more.
  pthread_attr_t saved, small;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, std::size_t{1} << 20);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  std::size_t stack = 0;
  auto measure = [&stack]() -> tolve::Result<tolve::framework::Context> {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return build_application_context();
  };
  const bool built = tolve::shell_app::build_context_on_thread(measure).ok();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&saved);
  pthread_attr_destroy(&small);
  EXPECT_TRUE(built);
  EXPECT_GE(stack, tolve::shell_app::kContextThreadStack);
}

TEST(ContextThreadDeathTest, AContextThatCannotBeBuiltEndsTheProgramWith101) {
  EXPECT_EXIT((void)tolve::shell_app::application_context_or_exit([]() -> tolve::Result<tolve::framework::Context> {
                throw std::runtime_error("boom");
              }),
              testing::ExitedWithCode(101), "^the generated application context panicked during creation: boom\n$");
}

}  // namespace
