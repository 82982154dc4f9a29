// The deploy lock's decisions, against the recording fake: what is asked of the server, and what
// the answers lead to. The commands themselves run on a real shell in lock_server_test.cpp.
#include "deploy/lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;

// The owner every run in this file acquires as. Its Machine and Started values are checked,
// quoted, in the acquiring command and in the takeover command.
const LockOwner kUs{.User = "zoe",
                    .Host = "laptop",
                    .PID = 100,
                    .Since = "2025-03-01 10:00:00 +0100",
                    .Machine = "boot-a machine-a pid:[1]",
                    .Started = "5000"};
// The private directory of target /home/u/apps/shop, with the target's slashes escaped as %2F. The
// acquiring command spells it with "$HOME", so the absolute /home/u path seen in later commands
// comes from the "bv-deploy-place:" line of the reply.
const std::string kPlace = "/home/u/.brenvik/deploy/home%2Fu%2Fapps%2Fshop";
const std::string kLock = kPlace + "/lock";
const std::string kEarlierLock = "/home/u/apps/shop.bv-deploy-lock";
// The acquiring command's answer when the lock was free and is now ours.
const std::string kTaken = "bv-deploy-place: " + kPlace + "\nbv-deploy-lock: taken\n";

// Builds the owner file's key=value lines in the same order the server test reads back, each
// ending with a line feed.
std::string ownerFile(const LockOwner& owner) {
  return "user=" + owner.User + "\nhost=" + owner.Host + "\npid=" + std::to_string(owner.PID) +
         "\nsince=" + owner.Since + "\nmachine=" + owner.Machine + "\nstarted=" + owner.Started +
         "\n";
}

// What the acquiring command prints for a lock held at `path`.
std::string held(const std::string& owner, const std::string& path = kLock, bool expired = false) {
  // Passing expired adds the line that marks a lock past its 24 h lease. held("") has no owner
  // lines at all, which the refusal reports as an unknown process.
  return "bv-deploy-place: " + kPlace + "\nbv-deploy-lock: held " + path + "\n" +
         (expired ? "bv-deploy-lock: expired\n" : "") + owner;
}

// HolderEnded predicates: running answers that any holder may still run, ended that any holder has
// stopped.
bool running(const LockOwner&) { return false; }
bool ended(const LockOwner&) { return true; }

// Defaults to running, so a held lock is only taken when the reply marks it expired.
core::Result<DeployLock> acquire(Recorder& rec,
                                 const DeployLock::HolderEnded& holderEnded = running) {
  return DeployLock::Acquire(rec, "/home/u/apps/shop", "boutique-zoe.fr", kUs, holderEnded);
}

// Has the same Host as kUs but a different Machine, so a matching host name alone can't make it
// count as ours.
const LockOwner kElsewhere{.User = "max",
                           .Host = "laptop",
                           .PID = 4242,
                           .Since = "2025-03-01 09:58:12 +0100",
                           .Machine = "boot-b machine-a pid:[1]",
                           .Started = "77"};

TEST(DeployLock, FreeLockIsTakenInThePrivateDirectoryThenReleasedOnce) {
  Recorder rec;
  // Keyed on "mkdir -p", which the acquiring command contains; the release command gets no reply.
  rec.ReplyWhenContains("mkdir -p", kTaken);
  {
    auto lock = acquire(rec);
    ASSERT_TRUE(lock) << lock.error().Message();
    EXPECT_EQ(lock->Warning(), "");
    // The check for the earlier lock, the creation and the owner's writing all go to the server as
    // a single command.
    ASSERT_EQ(rec.Commands().size(), 1u);
    const std::string command = rec.Commands()[0];
    EXPECT_TRUE(command.starts_with("E=\"$HOME\"/.brenvik/deploy/'home%2Fu%2Fapps%2Fshop'; "))
        << command;
    // A run of the earlier version, whose lock was a sibling of the target, is heard first.
    EXPECT_LT(command.find("L='" + kEarlierLock + "'; if [ -d \"$L\" ]"),
              command.find("L=\"$E\"/lock"))
        << command;
    EXPECT_NE(command.find("'machine=boot-a machine-a pid:[1]' 'started=5000'"), std::string::npos);
    EXPECT_TRUE(lock->Release());
    // A second Release sends nothing, which keeps the count at two below.
    EXPECT_TRUE(lock->Release());
  }
  const auto commands = rec.Commands();
  ASSERT_EQ(commands.size(), 2u);  // the destructor has nothing left to release
  // The release command removes the lock only when its bracketed test passes, which is what leaves
  // alone a lock that another run has since taken.
  EXPECT_TRUE(commands[1].starts_with("L='" + kLock + "'; if [ ")) << commands[1];
  EXPECT_TRUE(commands[1].ends_with(" ]; then rm -rf \"$L\"; fi")) << commands[1];
}

TEST(DeployLock, ForgottenLockIsReleasedWhenDestroyed) {
  Recorder rec;
  rec.ReplyWhenContains("mkdir -p", kTaken);
  { ASSERT_TRUE(acquire(rec)); }
  ASSERT_EQ(rec.Commands().size(), 2u);
  EXPECT_TRUE(rec.Commands()[1].ends_with("then rm -rf \"$L\"; fi"));
}

// A holder that may still be running is never disturbed: another machine (the same host name
// is no proof: containers share it), an unknown holder, a run of the earlier version.
TEST(DeployLock, LockThatMayStillBeInUseIsRefused) {
  // Each case gives the acquiring command's reply, how the refusal should name the holder, and the
  // path it tells the user to remove.
  const struct {
    std::string reply;
    std::string holder;
    std::string path;
  } cases[] = {
      {held(ownerFile(kElsewhere)),
       "par max@laptop (processus 4242) depuis 2025-03-01 09:58:12 +0100", kLock},
      {held(""), "par un processus inconnu", kLock},
      {held("user=zoe\nhost=laptop\npid=12\nsince=2025-02-01\n", kEarlierLock),
       "par zoe@laptop (processus 12) depuis 2025-02-01", kEarlierLock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    Recorder rec;
    rec.ReplyWhenContains("mkdir -p", c.reply);
    std::vector<LockOwner> asked;
    auto lock = acquire(rec, [&](const LockOwner& holder) {
      asked.push_back(holder);
      return false;
    });
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().Message(),
              "déploiement de boutique-zoe.fr déjà en cours, lancé " + c.holder +
                  " — s'il ne tourne plus, supprimez son verrou sur le serveur : rm -rf '" +
                  c.path + "' (passé 24 h, il est repris de lui-même)");
    EXPECT_EQ(rec.Commands().size(), 1u);  // and nothing to release
    // Only the kElsewhere case checks that the predicate was asked, once and with exactly the
    // parsed owner. The unknown holder has no owner to ask about.
    if (c.path == kLock && c.holder != "par un processus inconnu") {
      EXPECT_EQ(asked, std::vector<LockOwner>{kElsewhere});
    }
  }
}

TEST(DeployLock, LockOfARunThatEndedIsTakenOverIfItStillIsItsOwn) {
  Recorder rec;
  // Registered before the "mkdir -p" reply because the Recorder answers with the first fragment
  // that matches. The takeover command gets this answer even if it also holds that fragment.
  rec.ReplyWhenContains("/takeover", "bv-deploy-lock: taken\n");
  rec.ReplyWhenContains("mkdir -p", held(ownerFile(kElsewhere)));
  auto lock = acquire(rec, ended);
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_EQ(lock->Warning(),
            "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par max@laptop "
            "(processus 4242) depuis 2025-03-01 09:58:12 +0100, qui ne tourne plus");
  const auto commands = rec.Commands();
  ASSERT_EQ(commands.size(), 2u);
  // The owner is rewritten only if it still is the one found ended.
  EXPECT_TRUE(commands[1].starts_with("L='" + kLock + "'; mkdir \"$L/takeover\"")) << commands[1];
  // The expected text is the found owner's text without its final line feed, quoted as the right
  // side of an equality test.
  EXPECT_NE(commands[1].find(
                "= '" + ownerFile(kElsewhere).substr(0, ownerFile(kElsewhere).size() - 1) + "' ]"),
            std::string::npos)
      << commands[1];
  // The rewritten owner is this run's, so it holds kUs's Started value.
  EXPECT_NE(commands[1].find("'started=5000'"), std::string::npos);
  ASSERT_TRUE(lock->Release());
  EXPECT_TRUE(rec.Commands().back().starts_with("L='" + kLock + "'"));
}

// However alive its holder may look from here, a lock nobody renewed for a day is taken over.
TEST(DeployLock, LockOlderThanTheLeaseIsTakenOverWhoeverHoldsIt) {
  Recorder rec;
  rec.ReplyWhenContains("/takeover", "bv-deploy-lock: taken\n");
  // running would refuse this lock, but the expired line makes the lease decide instead.
  rec.ReplyWhenContains("mkdir -p", held(ownerFile(kElsewhere), kLock, true));
  auto lock = acquire(rec, running);
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_EQ(
      lock->Warning(),
      "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par max@laptop "
      "(processus 4242) depuis 2025-03-01 09:58:12 +0100, sans nouvelles depuis plus de 24 h");
}

// The earlier version's lock, past the lease, is removed and the lock taken where it lives now.
TEST(DeployLock, EarlierVersionsLockOlderThanTheLeaseGivesWayToOurs) {
  const std::string earlier = "user=zoe\nhost=laptop\npid=12\nsince=2025-02-01\n";
  Recorder rec;
  // This answer carries a place line because the lock now lives in the private directory, so the
  // release below targets kLock, not the earlier path.
  rec.ReplyWhenContains("/takeover", kTaken);
  rec.ReplyWhenContains("mkdir -p", held(earlier, kEarlierLock, true));
  auto lock = acquire(rec);
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_EQ(lock->Warning(),
            "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par zoe@laptop "
            "(processus 12) depuis 2025-02-01, sans nouvelles depuis plus de 24 h");
  const auto commands = rec.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_TRUE(commands[1].starts_with("L='" + kEarlierLock + "'; mkdir \"$L/takeover\""));
  // An earlier-version lock is removed whole rather than having its owner rewritten.
  EXPECT_NE(commands[1].find("then rm -rf \"$L\"; else"), std::string::npos) << commands[1];
  ASSERT_TRUE(lock->Release());
  EXPECT_TRUE(rec.Commands().back().starts_with("L='" + kLock + "'"));
}

// Another run, with PID 4343, took the lock between our look and our takeover. The refusal names
// that winner rather than the holder found ended.
TEST(DeployLock, TakeoverLostToAnotherRunIsARefusal) {
  LockOwner winner = kElsewhere;
  winner.PID = 4343;
  Recorder rec;
  rec.ReplyWhenContains("/takeover", "bv-deploy-lock: held " + kLock + "\n" + ownerFile(winner));
  rec.ReplyWhenContains("mkdir -p", held(ownerFile(kElsewhere)));
  auto lock = acquire(rec, ended);
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().Message().find("déjà en cours, lancé par max@laptop (processus 4343)"),
            std::string::npos);
}

TEST(DeployLock, ServerFailuresSayWhatTheyConcern) {
  Recorder rec;
  // The command fails and still prints output. The message joins the prefix, the inner error, a
  // line feed and that output.
  rec.FailWhenContains("mkdir -p", "Process exited with status 1");
  rec.ReplyWhenContains("mkdir -p",
                        "mkdir: cannot create directory '/home/u/.brenvik': Permission denied\n");
  auto lock = acquire(rec);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().Message(),
            "verrou de déploiement : Process exited with status 1\nmkdir: cannot create "
            "directory '/home/u/.brenvik': Permission denied");

  Recorder garbled;
  // A reply with no line the lock recognizes is refused, and what the server printed is appended.
  garbled.ReplyWhenContains("mkdir -p", "Welcome!\n");
  auto unexpected = acquire(garbled);
  ASSERT_FALSE(unexpected);
  EXPECT_EQ(unexpected.error().Message(),
            "verrou de déploiement : réponse inattendue du serveur\nWelcome!");

  Recorder stuck;
  stuck.ReplyWhenContains("mkdir -p", kTaken);
  // "then rm -rf" matches only the release command, so acquiring succeeds and releasing fails. The
  // message then names the path to remove by hand, followed by the cause.
  stuck.FailWhenContains("then rm -rf", "connexion SSH fermée");
  auto kept = acquire(stuck);
  ASSERT_TRUE(kept);
  const core::Status released = kept->Release();
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().Message(),
            "verrou de déploiement non libéré — le prochain déploiement depuis cette machine le "
            "reprendra, ou supprimez-le sur le serveur (rm -rf '" +
                kLock + "') : connexion SSH fermée");
}

}  // namespace
}  // namespace brenvik::deploy
