/*
 * Walks the upload's tree in archive order and records each entry's path, kind, mode and size as
 * it goes. Regular files are handed, already open, to a pool of worker threads that compute their
 * SHA-256 digests in parallel, while link targets are digested on the walking thread. Workers
 * report each digest with its entry index. After the walk, the digests are written back by that
 * index, so the result keeps the walk's order whatever order the workers finish in.
 */
#include "ssh/scan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ssh/crypto.h"
#include "ssh/gzip.h"
#include "ssh/tree.h"
#include "ssh/upload.h"

namespace brenvik::ssh {

namespace {

// Each worker reuses one buffer of this size for all its reads.
constexpr std::size_t kReadChunk = 256 * 1024;
// Bounds the descriptors held by queued files, because Add blocks the walk once this many are
// waiting.
constexpr std::size_t kOpenFilesAhead = 64;  // opened by the walk, not yet read by a worker

// Hashes chunk by chunk until a read returns 0. A read error passes through unchanged, while a
// digest error gains the file's path.
core::Result<std::string> digestOf(InputFile& file, std::vector<char>& buffer) {
  Sha256 sha;
  for (;;) {
    auto n = file.Read(buffer);
    if (!n) return core::Fail(n.error());
    if (*n == 0) {
      auto digest = sha.HexDigest();
      if (!digest) return core::Fail(core::Wrap(digest.error(), "{} : {}", file.Path()));
      return digest;
    }
    sha.Update(std::span(buffer.data(), *n));
  }
}

// Reads the files the walk opens on worker threads while the walk goes on, and digests them.
class DigestWorkers {
 public:
  // At least one thread starts even for a count of 0, so the queue always has someone to drain it.
  explicit DigestWorkers(unsigned count) {
    for (unsigned i = 0; i < std::max(count, 1u); ++i) threads_.emplace_back([this] { work(); });
  }
  DigestWorkers(const DigestWorkers&) = delete;
  DigestWorkers& operator=(const DigestWorkers&) = delete;
  // Joining here keeps the threads from outliving the queue and files they use, even when Finish
  // was never reached.
  ~DigestWorkers() { stop(); }

  // The file of entry `index`; waits while too many are open.
  void Add(std::size_t index, InputFile file) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kOpenFilesAhead; });
    queue_.emplace_back(index, std::move(file));
    // notify_all is used because the one condition variable serves both idle workers and a walk
    // waiting for room; a single wake-up could reach the wrong one.
    changed_.notify_all();
  }

  // Every digest, by entry index; or the first read failure.
  core::Result<std::vector<std::pair<std::size_t, std::string>>> Finish() {
    // Workers empty the queue before leaving, so every added file has been digested or has failed
    // once stop returns.
    stop();
    // Any failure discards all digests.
    if (failure_) return core::Fail(*failure_);
    return std::move(digests_);
  }

 private:
  // A second call finds no thread left to join and does nothing further.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  void work() {
    std::vector<char> buffer(kReadChunk);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
      // This is reached only after done_ is set, since only then does the wait let an empty queue
      // through.
      if (queue_.empty()) return;
      auto [index, file] = std::move(queue_.front());
      queue_.pop_front();
      // Wakes a walk that may be waiting in Add for room.
      changed_.notify_all();
      // Reading and hashing run unlocked so the workers proceed in parallel; the popped file now
      // belongs to this worker alone.
      lock.unlock();
      auto digest = digestOf(file, buffer);
      lock.lock();
      if (digest) {
        digests_.emplace_back(index, *std::move(digest));
      } else if (!failure_) {
        failure_ = digest.error();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, InputFile>> queue_;
  bool done_ = false;
  std::vector<std::pair<std::size_t, std::string>> digests_;
  std::optional<core::Error> failure_;
  std::vector<std::thread> threads_;
};

// The digest covers the link's target text as stored, not the file it points to.
core::Result<std::string> linkDigest(const TreeEntry& link) {
  auto target = readLink(link);
  if (!target) return core::Fail(target.error());
  Sha256 sha;
  sha.Update(*target);
  auto digest = sha.HexDigest();
  if (!digest) return core::Fail(core::Wrap(digest.error(), "{} : {}", link.path));
  return digest;
}

}  // namespace

core::Result<std::vector<ScannedEntry>> scanTree(const std::string& root,
                                                 const UploadFilter& filter) {
  // The crypto library is loaded before any worker starts hashing.
  if (auto loaded = LoadCrypto(); !loaded) return core::Fail(loaded.error());
  std::vector<ScannedEntry> entries;
  DigestWorkers workers(CompressionThreads());
  auto walked = walkArchived(root, filter, nullptr, [&](const TreeEntry& entry) -> core::Status {
    auto info = statEntry(entry);
    if (!info) return core::Fail(info.error());
    const bool directory = entry.kind == EntryKind::Directory;
    // The digest starts empty: files get theirs from the workers, links just below, and
    // directories keep it empty.
    ScannedEntry scanned{.path = entry.relative,
                         .link = entry.kind == EntryKind::Symlink,
                         .directory = directory,
                         .mode = info->permissions,
                         .digest = "",
                         .size = directory ? 0 : info->size};
    if (scanned.link) {
      auto digest = linkDigest(entry);
      if (!digest) return core::Fail(digest.error());
      scanned.digest = *std::move(digest);
    } else if (!directory) {  // an empty directory is only its mode
      auto file = InputFile::Open(entry);
      if (!file) return core::Fail(file.error());
      // entries.size() is the index this entry takes at the push_back below, which is how its
      // digest finds its way back.
      workers.Add(entries.size(), *std::move(file));
    }
    entries.push_back(std::move(scanned));
    return {};
  });
  // Finish runs before the walk's result is checked, so the workers are joined on every path; a
  // walk error is then reported ahead of a digest error.
  auto digests = workers.Finish();
  if (!walked) return core::Fail(walked.error());
  if (!digests) return core::Fail(digests.error());
  for (auto& [index, digest] : *digests) entries[index].digest = std::move(digest);
  return entries;
}

}  // namespace brenvik::ssh
