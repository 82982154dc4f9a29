#include "ssh/upload.h"

#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "ssh/client.h"
#include "ssh/gzip.h"
#include "ssh/libraries.h"
#include "ssh/pipe.h"
#include "ssh/tree.h"

namespace brenvik::ssh {

namespace {

constexpr std::size_t kCopyChunk = 256 * 1024;
constexpr std::size_t kPipeCapacity = 1024 * 1024;

// libarchive converts entry names through the character set of the current locale; without a
// UTF-8 one it fails on non-ASCII names. Set for the calling thread only, for as long as the
// archive is written, so that nothing else in the program pays for it or sees it.
class Utf8NamesOnThisThread {
 public:
  Utf8NamesOnThisThread() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
    if (locale_ != locale_t{}) previous_ = uselocale(locale_);
  }
  Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
  Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;
  ~Utf8NamesOnThisThread() {
    if (locale_ == locale_t{}) return;
    uselocale(previous_);
    freelocale(locale_);
  }

 private:
  locale_t locale_;
  locale_t previous_{};
};

bool isExcluded(std::string_view relative) {
  const std::string_view first = relative.substr(0, relative.find('/'));
  return std::find(kExcludedNames.begin(), kExcludedNames.end(), first) != kExcludedNames.end();
}

// A pax-restricted tar stream (ustar unless an entry needs more) written into a compressor.
class TarWriter {
 public:
  explicit TarWriter(Writer& out)
      : out_(out),
        archive_(libarchive().archive_write_new()),
        entry_(libarchive().archive_entry_new()),
        buffer_(kCopyChunk) {}
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;
  ~TarWriter() {
    libarchive().archive_entry_free(entry_);
    libarchive().archive_write_free(archive_);
  }

  core::Status Open() {
    if (libarchive().archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK ||
        libarchive().archive_write_add_filter_none(archive_) != ARCHIVE_OK ||
        libarchive().archive_write_open(archive_, this, nullptr, &TarWriter::onWrite, nullptr) !=
            ARCHIVE_OK) {
      return failure();
    }
    return {};
  }

  core::Status AddFile(const TreeEntry& file) {
    auto input = InputFile::Open(file.path);
    if (!input) return core::Fail(input.error());
    setHeader(file, AE_IFREG);
    libarchive().archive_entry_set_size(entry_, static_cast<la_int64_t>(file.size));
    if (libarchive().archive_write_header(archive_, entry_) < ARCHIVE_WARN) return failure();
    // The header's size is written before the content: a file whose size changes meanwhile (a
    // build still writing it) cannot be archived whole, and the upload fails rather than
    // publishing it cut or padded.
    for (std::uint64_t left = file.size; left > 0;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
      auto n = input->Read(std::span(buffer_.data(), want));
      if (!n) return core::Fail(n.error());
      if (*n == 0) {
        return core::Fail(core::Errorf("{} : fichier raccourci pendant l'archivage", file.path));
      }
      if (libarchive().archive_write_data(archive_, buffer_.data(), *n) < 0) return failure();
      left -= *n;
    }
    char probe = 0;
    auto beyond = input->Read(std::span(&probe, 1));
    if (!beyond) return core::Fail(beyond.error());
    if (*beyond != 0) {
      return core::Fail(core::Errorf("{} : fichier agrandi pendant l'archivage", file.path));
    }
    return {};
  }

  core::Status AddSymlink(const TreeEntry& link) {
    auto target = readLink(link.path);
    if (!target) return core::Fail(target.error());
    setHeader(link, AE_IFLNK);
    libarchive().archive_entry_copy_symlink(entry_, target->c_str());
    if (libarchive().archive_write_header(archive_, entry_) < ARCHIVE_WARN) return failure();
    return {};
  }

  // The end-of-archive blocks.
  core::Status Close() {
    if (libarchive().archive_write_close(archive_) != ARCHIVE_OK) return failure();
    return {};
  }

 private:
  void setHeader(const TreeEntry& entry, unsigned int type) {
    libarchive().archive_entry_clear(entry_);
    libarchive().archive_entry_copy_pathname(entry_, entry.relative.c_str());
    libarchive().archive_entry_set_filetype(entry_, type);
    libarchive().archive_entry_set_perm(entry_, static_cast<mode_t>(entry.permissions));
    libarchive().archive_entry_set_mtime(entry_, static_cast<time_t>(entry.modified), 0);
  }

  static la_ssize_t onWrite(archive* a, void* self, const void* data, size_t size) {
    auto* writer = static_cast<TarWriter*>(self);
    auto written = writer->out_.Write(std::string_view(static_cast<const char*>(data), size));
    if (!written) {
      writer->writeError_ = written.error();
      libarchive().archive_set_error(a, EIO, "%s", written.error().Message().c_str());
      return -1;
    }
    return static_cast<la_ssize_t>(size);
  }

  // The error of the stream below when it caused the failure, else the library's own.
  std::unexpected<core::Error> failure() {
    if (writeError_) return core::Fail(*writeError_);
    const char* text = libarchive().archive_error_string(archive_);
    return core::Fail(core::Error(text != nullptr ? text : "erreur d'écriture tar"));
  }

  Writer& out_;
  archive* archive_;
  archive_entry* entry_;
  std::vector<char> buffer_;
  std::optional<core::Error> writeError_;
};

core::Status archiveTree(TarWriter& tar, const std::string& root) {
  if (auto opened = tar.Open(); !opened) return opened;
  return walkTree(root, [&](const TreeEntry& entry) -> core::Result<bool> {
    if (isExcluded(entry.relative)) return false;
    switch (entry.kind) {
      case EntryKind::Directory:
        return true;
      case EntryKind::File:
        if (auto added = tar.AddFile(entry); !added) return core::Fail(added.error());
        return false;
      case EntryKind::Symlink:
        if (auto added = tar.AddSymlink(entry); !added) return core::Fail(added.error());
        return false;
      case EntryKind::Other:
        return false;  // sockets, pipes, devices: nothing a site is made of
    }
    return false;
  });
}

}  // namespace

core::Status writeGzipTar(WriteCloser& out, const std::string& root) {
  if (auto loaded = LoadArchive(); !loaded) {
    out.Close();
    return core::Fail(loaded.error());
  }
  Utf8NamesOnThisThread utf8Names;
  auto compressor = NewGzipCompressor(out);
  core::Status result;
  {
    TarWriter tar(*compressor);
    result = archiveTree(tar, root);
    auto closed = tar.Close();
    if (result && !closed) result = closed;
  }
  auto finished = compressor->Finish();
  if (result && !finished) result = finished;
  out.Close();
  return result;
}

core::Status uploadOutcome(core::Status archived, core::Status uploaded,
                           const std::string& remoteDir) {
  // When the server stopped reading, the archive's failure is only a consequence: the remote
  // error says why.
  const bool remoteStoppedReading = !archived && core::Find<PipeClosed>(archived.error());
  if (!archived && !(remoteStoppedReading && !uploaded)) {
    return core::Fail(core::Wrap(std::move(archived.error()), "archive assets : {}"));
  }
  if (!uploaded) {
    return core::Fail(
        core::Wrap(std::move(uploaded.error()), "upload assets vers {} : {}", remoteDir));
  }
  return {};
}

core::Status SSHClient::UploadDir(const std::string& localDir, const std::string& remoteDir) {
  struct stat st {};
  if (::stat(localDir.c_str(), &st) != 0) {
    return core::Fail(
        core::Wrap(core::PathError("stat", localDir, errno), "lecture assets locaux : {}"));
  }
  if (!S_ISDIR(st.st_mode)) {
    return core::Fail(core::Errorf("assets locaux : {} n'est pas un répertoire", localDir));
  }
  // Nothing is started on the server unless the archive can be made.
  if (auto loaded = LoadArchive(); !loaded) {
    return core::Fail(core::Wrap(loaded.error(), "archive assets : {}"));
  }
  if (auto loaded = LoadZlib(); !loaded) {
    return core::Fail(core::Wrap(loaded.error(), "archive assets : {}"));
  }

  Pipe pipe(kPipeCapacity);
  core::Status archived;
  std::thread producer([&] { archived = writeGzipTar(pipe.WriteEnd(), localDir); });
  const std::string quoted = core::ShellQuote(remoteDir);
  core::Status uploaded =
      RunWithStdin(fmt::format("mkdir -p {} && tar -xzf - -C {}", quoted, quoted), pipe.ReadEnd());
  // A producer still writing must not wait for a reader that is gone.
  pipe.CloseRead();
  producer.join();

  return uploadOutcome(std::move(archived), std::move(uploaded), remoteDir);
}

}  // namespace brenvik::ssh
