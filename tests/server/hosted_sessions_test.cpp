// The server's table of clients on its own: who a client is must be on record
// before its first open goes on, since that open may already be waiting for the
// client's Attach (the web view once showed such a session as opened by "a
// process that did not say who it is").
#include "hosted_sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using kavrel_server::HostedSessions;

TEST(HostedSessionsAttach, AnOpenWaitingForTheAttachGoesOnOnlyOnceTheClientIsRecorded) {
  HostedSessions sessions;
  const std::string client = sessions.issue();
  std::promise<void> entered, release;
  std::atomic<bool> recorded{false};
  std::thread attaching([&] {
    EXPECT_TRUE(sessions.attach(client, [&] {
      entered.set_value();
      release.get_future().wait();
      recorded = true;
    }));
  });
  entered.get_future().wait();
  // The open's wait, as OpenSession does it, while the Attach is still recording.
  auto open = std::async(std::launch::async, [&] { return sessions.attached(client) && recorded; });
  EXPECT_EQ(std::future_status::timeout, open.wait_for(std::chrono::milliseconds(50)));
  release.set_value();
  EXPECT_TRUE(open.get());
  attaching.join();
  EXPECT_TRUE(sessions.isAttached(client));
}

TEST(HostedSessionsAttach, OnlyAnIssuedIdAttachesAndOnlyOnce) {
  HostedSessions sessions;
  const std::string client = sessions.issue();
  int recorded = 0;
  EXPECT_FALSE(sessions.attach("not-issued", [&] { ++recorded; }));
  EXPECT_TRUE(sessions.attach(client, [&] { ++recorded; }));
  EXPECT_FALSE(sessions.attach(client, [&] { ++recorded; }));
  EXPECT_EQ(1, recorded);
  EXPECT_FALSE(sessions.attached("not-issued"));
}

}  // namespace
