/*
 * Turns a local tree into a gzip-compressed tar stream and feeds it to a remote `tar -xzf` over
 * SSH. uploadTree runs writeGzipTar on a producer thread that writes into a Pipe, while the
 * calling thread runs the remote command reading from that pipe. writeGzipTar stacks a TarWriter
 * on a gzip compressor on the pipe's write end. walkArchived decides which entries an archive
 * holds, and both archiveTree and measureTree go through it, so the progress totals count exactly
 * what is archived. TarWriter updates ArchiveCounters that the progress display reads on another
 * thread, and uploadOutcome picks which of the two threads' errors is reported.
 */
#include "ssh/upload.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "os/locale.h"
#include "ssh/client.h"
#include "ssh/entry_name.h"
#include "ssh/gzip.h"
#include "ssh/libraries.h"
#include "ssh/pipe.h"
#include "ssh/tree.h"
#include "ssh/upload_progress.h"

namespace brenvik::ssh {

namespace {

constexpr std::size_t kCopyChunk = 256 * 1024;
constexpr std::size_t kPipeCapacity = 1024 * 1024;

// A pax-restricted tar stream (ustar unless an entry needs more) written into a compressor.
class TarWriter {
 public:
  // archive_ and entry_ are owned here and freed by the destructor. entry_ is reused for every
  // header and buffer_ for every content copy. Open must be called before any Add method.
  TarWriter(Writer& out, ArchiveCounters* counters)
      : out_(out),
        counters_(counters),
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
    // libarchive applies no filter here because compression belongs to the writer below. Passing
    // `this` lets onWrite reach out_.
    if (libarchive().archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK ||
        libarchive().archive_write_add_filter_none(archive_) != ARCHIVE_OK ||
        libarchive().archive_write_open(archive_, this, nullptr, &TarWriter::onWrite, nullptr) !=
            ARCHIVE_OK) {
      return failure();
    }
    return {};
  }

  core::Status AddFile(const TreeEntry& file) {
    auto input = InputFile::Open(file);
    if (!input) return core::Fail(input.error());
    // The header takes the size and permission bits from the opened file, not from the walk, so
    // they match the content copied next.
    const EntryInfo& info = input->Info();
    setHeader(file.relative, info, AE_IFREG);
    libarchive().archive_entry_set_size(entry_, static_cast<la_int64_t>(info.size));
    // A warning still counts as a written header; only results below ARCHIVE_WARN are treated as
    // failures.
    if (libarchive().archive_write_header(archive_, entry_) < ARCHIVE_WARN) return failure();
    if (auto copied = copyContent(*input, file.path); !copied) return copied;
    countFile();
    return {};
  }

  core::Status AddSymlink(const TreeEntry& link) {
    auto info = statEntry(link);
    if (!info) return core::Fail(info.error());
    auto target = readLink(link);
    if (!target) return core::Fail(target.error());
    // No size is set for a link, since setHeader's clear leaves it unset. A link is counted as a
    // file, just as measureTree counts it.
    setHeader(link.relative, *info, AE_IFLNK);
    libarchive().archive_entry_copy_symlink(entry_, target->c_str());
    if (libarchive().archive_write_header(archive_, entry_) < ARCHIVE_WARN) return failure();
    countFile();
    return {};
  }

  // An empty directory: the server's tar creates the others with the files they hold.
  core::Status AddDirectory(const TreeEntry& dir) {
    // Not counted, because ArchiveTotals.files holds only files and links.
    auto info = statEntry(dir);
    if (!info) return core::Fail(info.error());
    setHeader(dir.relative, *info, AE_IFDIR);
    if (libarchive().archive_write_header(archive_, entry_) < ARCHIVE_WARN) return failure();
    return {};
  }

  // The end-of-archive blocks.
  core::Status Close() {
    if (libarchive().archive_write_close(archive_) != ARCHIVE_OK) return failure();
    return {};
  }

 private:
  void setHeader(const std::string& name, const EntryInfo& info, unsigned int type) {
    // Clearing first keeps the previous entry's size and link target out of this one.
    libarchive().archive_entry_clear(entry_);
    setEntryPathname(entry_, name);
    libarchive().archive_entry_set_filetype(entry_, type);
    libarchive().archive_entry_set_perm(entry_, static_cast<mode_t>(info.permissions));
    libarchive().archive_entry_set_mtime(entry_, static_cast<time_t>(info.modified), 0);
  }

  // The header's size is written before the content: a file whose size changes meanwhile (a
  // build still writing it) cannot be archived whole, and the upload fails rather than publishing
  // it cut or padded. Each read asks for one byte more than is left, which shows a file that
  // grew; a read of a regular file that comes back short has met its end, so a small file takes
  // a single read.
  core::Status copyContent(InputFile& input, const std::string& path) {
    for (std::uint64_t left = input.Info().size;;) {
      // With size 10, want is 11; a read of 10 leaves 0 and is short, so one read suffices, while
      // a read of 11 means the file grew. With size 262'144, the first read fills the buffer with
      // left at 0, so a second read with want 1 must return 0. With size 0, a single read with
      // want 1 returning 0 ends it.
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, buffer_.size()));
      auto n = input.Read(std::span(buffer_.data(), want));
      if (!n) return core::Fail(n.error());
      if (*n > left) {
        return core::Fail(core::Errorf("{} : fichier agrandi pendant l'archivage", path));
      }
      if (*n == 0 && left > 0) {
        return core::Fail(core::Errorf("{} : fichier raccourci pendant l'archivage", path));
      }
      // Nothing is written for a read of 0 bytes.
      if (*n > 0 && libarchive().archive_write_data(archive_, buffer_.data(), *n) < 0) {
        return failure();
      }
      left -= *n;
      // Relaxed ordering is enough because the counters only feed a display.
      if (counters_ != nullptr) counters_->bytes.fetch_add(*n, std::memory_order_relaxed);
      if (left == 0 && *n < want) return {};
    }
  }

  void countFile() {
    if (counters_ != nullptr) counters_->files.fetch_add(1, std::memory_order_relaxed);
  }

  static la_ssize_t onWrite(archive* a, void* self, const void* data, size_t size) {
    // Static, because libarchive calls it through a C function pointer with `this` as client data.
    // An error from out_ is kept for failure(), and returning -1 makes libarchive fail the call
    // that was writing.
    auto* writer = static_cast<TarWriter*>(self);
    auto written = writer->out_.Write(std::string_view(static_cast<const char*>(data), size));
    if (!written) {
      writer->writeError_ = written.error();
      // The message is passed through "%s", so a '%' inside it is not read as a format directive.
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

  // out_ must outlive the writer. writeError_ is set only by onWrite.
  Writer& out_;
  ArchiveCounters* counters_;
  archive* archive_;
  archive_entry* entry_;
  std::vector<char> buffer_;
  std::optional<core::Error> writeError_;
};

core::Status archiveTree(TarWriter& tar, const std::string& root, const UploadFilter& filter,
                         const PathSelection* selection) {
  if (auto opened = tar.Open(); !opened) return opened;
  // walkArchived visits only files, links and empty directories, so the default case receives only
  // links.
  return walkArchived(root, filter, selection, [&](const TreeEntry& entry) {
    switch (entry.kind) {
      case EntryKind::File:
        return tar.AddFile(entry);
      case EntryKind::Directory:
        return tar.AddDirectory(entry);
      default:
        return tar.AddSymlink(entry);
    }
  });
}

}  // namespace

PathSelection::PathSelection(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // Each path is stored along with each of its ancestors: "a/b/c.txt" puts "a/b/c.txt" in
    // entries_ and "a" and "a/b" in dirs_.
    entries_.insert(path);
    for (auto slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      dirs_.insert(path.substr(0, slash));
    }
  }
}

bool PathSelection::Holds(std::string_view relative, bool isDirectory) const {
  // A directory is held when it is selected itself (an empty one) or when it leads to a selected
  // path. A file is held only when it is selected itself.
  return entries_.contains(relative) || (isDirectory && dirs_.contains(relative));
}

core::Status walkArchived(const std::string& root, const UploadFilter& filter,
                          const PathSelection* selection,
                          const std::function<core::Status(const TreeEntry&)>& visit) {
  // The visitor's answer tells walkTree whether to enter a directory; every non-directory answers
  // false.
  return walkTree(root, [&](const TreeEntry& entry) -> core::Result<bool> {
    const bool directory = entry.kind == EntryKind::Directory;
    // Entries left out by the filter or outside the selection are not visited, and a directory
    // among them is not entered.
    if (filter.Classify(entry.relative, directory) != LeftOut::No) return false;
    if (selection != nullptr && !selection->Holds(entry.relative, directory)) return false;
    switch (entry.kind) {
      case EntryKind::Directory: {
        // Emptiness counts every name, left out or not. So a directory holding only a ".env" is
        // entered, yields no entry, and gets none in the archive.
        auto empty = isEmptyDirectory(entry);
        if (!empty) return core::Fail(empty.error());
        if (!*empty) return true;
        if (auto visited = visit(entry); !visited) return core::Fail(visited.error());
        return false;
      }
      case EntryKind::File:
      case EntryKind::Symlink:
        if (auto visited = visit(entry); !visited) return core::Fail(visited.error());
        return false;
      case EntryKind::Other:
        return false;  // sockets, pipes, devices: nothing a site is made of
    }
    return false;
  });
}

core::Status writeGzipTar(WriteCloser& out, const std::string& root,
                          const ArchiveOptions& options) {
  // Every return closes `out`, so the reader on the pipe always sees the end of the stream.
  if (auto loaded = LoadArchive(); !loaded) {
    out.Close();
    return core::Fail(loaded.error());
  }
  const core::Result<Deflater> library =
      options.library ? core::Result<Deflater>(*options.library) : FastestDeflater();
  if (!library) {
    out.Close();
    return core::Fail(library.error());
  }
  // libarchive converts entry names through the character set of the thread's locale.
  const os::Utf8CharactersOnThisThread utf8Names;
  auto compressor = NewGzipCompressor(out, options.compressionThreads, *library);
  // The first failure is the one reported. Close and Finish still run after a failure, but their
  // own errors replace only a success.
  core::Status result;
  {
    TarWriter tar(*compressor, options.counters);
    // Without a filter, a default UploadFilter is used, which leaves out only the excluded names
    // and secrets.
    result = archiveTree(tar, root, options.filter != nullptr ? *options.filter : UploadFilter{},
                         options.selection);
    auto closed = tar.Close();
    if (result && !closed) result = closed;
  }
  auto finished = compressor->Finish();
  if (result && !finished) result = finished;
  out.Close();
  return result;
}

core::Result<ArchiveTotals> measureTree(const std::string& root, const std::atomic<bool>& stop,
                                        const UploadFilter& filter,
                                        const PathSelection* selection) {
  ArchiveTotals totals;
  // Empty directories are visited but not counted. Links count as files but add no bytes, as in
  // TarWriter.
  auto walked = walkArchived(root, filter, selection, [&](const TreeEntry& entry) -> core::Status {
    // A stop is noticed only at the next visited entry. Its error makes the progress line go on
    // without totals.
    if (stop.load(std::memory_order_relaxed)) return core::Fail(core::Error("mesure arrêtée"));
    if (entry.kind == EntryKind::Directory) return {};
    ++totals.files;
    if (entry.kind != EntryKind::File) return {};
    auto info = statEntry(entry);
    if (!info) return core::Fail(info.error());
    totals.bytes += info->size;
    return {};
  });
  if (!walked) return core::Fail(walked.error());
  return totals;
}

core::Status uploadOutcome(core::Status archived, core::Status uploaded,
                           const std::string& remoteDir) {
  // When the server stopped reading, the archive's failure is only a consequence: the remote
  // error says why.
  const bool remoteStoppedReading = !archived && core::Find<PipeClosed>(archived.error());
  // If the archive failed on a closed pipe and the command failed, the command's error is
  // reported. If the archive failed any other way, or failed on a closed pipe while the command
  // succeeded, the archive's error is reported. If the archive succeeded and the command failed,
  // the command's error is reported.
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
  // With no selection and no summary, the upload covers the whole tree the filter lets through.
  return uploadTree(localDir, remoteDir, nullptr, "");
}

core::Status SSHClient::UploadFiles(const std::string& localDir,
                                    const std::vector<std::string>& paths,
                                    const std::string& remoteDir, std::string_view summary) {
  // The selection lives on this frame for the whole upload, and both the progress line and the
  // producer thread point to it.
  const PathSelection selection(paths);
  return uploadTree(localDir, remoteDir, &selection, summary);
}

core::Result<std::vector<ScannedEntry>> SSHClient::ScanDir(const std::string& localDir) const {
  return scanTree(localDir, uploadFilter_);
}

core::Status SSHClient::uploadTree(const std::string& localDir, const std::string& remoteDir,
                                   const PathSelection* selection, std::string_view summary) {
  // A missing or unreadable directory fails here, before anything runs on the server.
  const auto directory = core::IsDirectory(localDir);
  if (!directory) return core::Fail(core::Wrap(directory.error(), "lecture assets locaux : {}"));
  if (!*directory) {
    return core::Fail(core::Errorf("assets locaux : {} n'est pas un répertoire", localDir));
  }
  // Nothing is started on the server unless the archive can be made.
  if (auto loaded = LoadArchive(); !loaded) {
    return core::Fail(core::Wrap(loaded.error(), "archive assets : {}"));
  }
  // writeGzipTar asks for the deflater again; this check only keeps a failure from starting the
  // remote command.
  if (auto library = FastestDeflater(); !library) {
    return core::Fail(core::Wrap(library.error(), "archive assets : {}"));
  }

  // The pipe, given a capacity of 1 MiB, carries the stream from the producer thread to the remote
  // command's standard input.
  Pipe pipe(kPipeCapacity);
  ArchiveCounters counters;
  // May be null. It holds references to counters, uploadFilter_ and the selection, which all
  // outlive it because it is reset below.
  auto progress = ShowProgress(
      uploadProgress_, {localDir, uploadFilter_, selection, std::string(summary)}, counters);
  core::Status archived;
  // archived is written only by this thread and read only after the join.
  std::thread producer([&] {
    archived =
        writeGzipTar(pipe.WriteEnd(), localDir,
                     {.counters = &counters, .filter = &uploadFilter_, .selection = selection});
  });
  // The same quoted path is first created and then used as tar's target directory.
  const std::string quoted = core::ShellQuote(remoteDir);
  core::Status uploaded =
      RunWithStdin(fmt::format("mkdir -p {} && tar -xzf - -C {}", quoted, quoted), pipe.ReadEnd());
  // A producer still writing must not wait for a reader that is gone.
  pipe.CloseRead();
  producer.join();
  // The line is erased before the outcome is returned, so nothing the caller prints shares its
  // line.
  progress.reset();

  return uploadOutcome(std::move(archived), std::move(uploaded), remoteDir);
}

}  // namespace brenvik::ssh
