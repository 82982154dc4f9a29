#include <optional>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "core/win32.h"
#include "os/env.h"
#include "os/platform.h"
#include "os/process.h"

namespace brenvik::os {

namespace {

using core::Handle;

// The entries of a ";"-separated list such as PATH, quotes around an entry removed.
std::vector<std::string> listEntries(std::string_view list) {
  std::vector<std::string> entries;
  while (!list.empty()) {
    const auto semicolon = list.find(';');
    std::string entry(list.substr(0, semicolon));
    list.remove_prefix(semicolon == std::string_view::npos ? list.size() : semicolon + 1);
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// The extensions that make a file a program, from PATHEXT (".COM;.EXE;.BAT;.CMD" by default).
std::vector<std::string> programExtensions() {
  std::string list = Getenv("PATHEXT");
  if (list.empty()) list = ".com;.exe;.bat;.cmd";
  std::vector<std::string> extensions;
  for (const std::string& extension : listEntries(list)) {
    if (extension.starts_with('.')) extensions.push_back(core::ToLower(extension));
  }
  return extensions;
}

bool isFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(core::Utf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `candidate` itself when it already ends with a program extension, else with each of them.
std::optional<std::string> findWithExtension(const std::string& candidate,
                                             const std::vector<std::string>& extensions) {
  const std::string name = core::ToLower(candidate);
  for (const std::string& extension : extensions) {
    if (name.ends_with(extension) && isFile(candidate)) return candidate;
  }
  for (const std::string& extension : extensions) {
    if (isFile(candidate + extension)) return candidate + extension;
  }
  return std::nullopt;
}

// The program file for argv[0]: a path is taken as it is, a bare name is looked for in the
// directories of PATH only. Unlike CreateProcess's own search, the working directory is never
// searched: a project could otherwise bring its own "git.exe" or "cmd.exe" and have it run.
core::Result<std::string> lookPath(const std::string& program) {
  const std::vector<std::string> extensions = programExtensions();
  if (program.find_first_of(core::kPathSeparators) != std::string::npos ||
      program.find(':') != std::string::npos) {
    if (auto found = findWithExtension(program, extensions)) return *found;
    return core::Fail(core::Errorf("exec: {}: file does not exist", core::Quote(program)));
  }
  for (const std::string& dir : listEntries(Getenv("PATH"))) {
    if (auto found = findWithExtension(core::JoinPath(dir, program), extensions)) return *found;
  }
  return core::Fail(
      core::Errorf("exec: {}: executable file not found in %PATH%", core::Quote(program)));
}

// The NUL device, as a child's standard input (end of input at once) or a discarded output.
core::Result<Handle> nulDevice(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul.valid()) return core::Fail(core::LastError("open NUL"));
  return nul;
}

// An inheritable copy of one of our standard handles, or NUL when we have none.
core::Result<Handle> inheritableCopy(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nulDevice(GENERIC_WRITE);
  }
  return Handle(copy);
}

struct Pipe {
  Handle read;
  Handle write;  // inheritable, for the child
};

core::Result<Pipe> makePipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 0)) return core::Fail(core::LastError("pipe"));
  Pipe pipe{Handle(read), Handle(write)};
  SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// A batch file's arguments pass through the command interpreter, whose quoting is not the
// program's: "%" and "!" expand even between double quotes, an inner double quote ends the
// quoted part, and then "&", "|", "<", ">", "^" and parentheses act; a line break ends the
// command. No quoting makes them plain text (a branch named "main&calc" would run calc), so an
// argument holding one is refused.
constexpr std::string_view kBatchMetacharacters = "&|<>^%!\"()\r\n";

bool isBatchFile(const std::string& program) {
  const std::string name = core::ToLower(program);
  return name.ends_with(".bat") || name.ends_with(".cmd");
}

core::Status checkBatchArguments(const std::string& program, const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].find_first_of(kBatchMetacharacters) == std::string::npos) continue;
    return core::Fail(core::Errorf(
        "argument {} refusé pour {} : un fichier de commandes (.bat, .cmd) ne reçoit pas sans "
        "risque les caractères & | < > ^ % ! \" ( ) ni les sauts de ligne",
        core::Quote(argv[i]), program));
  }
  return {};
}

// Whatever a child's standard streams are.
struct StdHandles {
  HANDLE in;
  HANDLE out;
  HANDLE err;
};

// Starts argv with exactly these three handles inherited, nothing else.
core::Result<Handle> spawn(const std::vector<std::string>& argv, const StdHandles& streams,
                           DWORD flags = 0) {
  auto program = lookPath(argv[0]);
  if (!program) return core::Fail(program.error());
  // Windows runs a batch file through cmd.exe with the command line alone, where its first
  // word would be looked up again, in the working directory first: it gets the full path.
  std::vector<std::string> words = argv;
  if (isBatchFile(*program)) {
    if (auto checked = checkBatchArguments(*program, argv); !checked) {
      return core::Fail(checked.error());
    }
    words[0] = *program;
  }
  std::wstring commandLine = core::Utf16(WindowsCommandLine(words));

  HANDLE inherited[] = {streams.in, streams.out, streams.err};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributeBuffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return core::Fail(core::LastError("fork/exec " + *program));
  }
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.in;
  startup.StartupInfo.hStdOutput = streams.out;
  startup.StartupInfo.hStdError = streams.err;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(core::Utf16(*program).c_str(), commandLine.data(), nullptr,
                                      nullptr, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &info);
  const int err = core::LastErrno();
  DeleteProcThreadAttributeList(attributes);
  if (!started) {
    return core::Fail(core::Errorf("fork/exec {}: {}", *program, core::ErrnoText(err)));
  }
  CloseHandle(info.hThread);
  return Handle(info.hProcess);
}

// "exit status N" unless the child ended with 0.
core::Status wait(const Handle& process) {
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return core::Fail(core::LastError("wait"));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return core::Fail(core::LastError("wait"));
  if (code == 0) return {};
  return core::Fail(core::Errorf("exit status {}", code));
}

void readAll(const Handle& pipe, std::string& sink) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(pipe.get(), buf, sizeof buf, &n, nullptr) && n > 0) sink.append(buf, n);
}

}  // namespace

core::Result<Captured> RunCaptured(const std::vector<std::string>& argv) {
  auto in = nulDevice(GENERIC_READ);
  if (!in) return core::Fail(in.error());
  auto out = makePipe();
  if (!out) return core::Fail(out.error());
  auto err = makePipe();
  if (!err) return core::Fail(err.error());
  auto process = spawn(argv, {in->get(), out->write.get(), err->write.get()});
  if (!process) return core::Fail(process.error());
  out->write.Close();
  err->write.Close();

  // Both pipes at once, or a child filling one while we wait on the other would never end.
  Captured captured;
  std::thread errReader([&] { readAll(err->read, captured.err); });
  readAll(out->read, captured.out);
  errReader.join();
  if (auto st = wait(*process); !st) return core::Fail(st.error());
  return captured;
}

core::Status RunInherited(const std::vector<std::string>& argv) {
  auto in = nulDevice(GENERIC_READ);
  if (!in) return core::Fail(in.error());
  auto out = inheritableCopy(STD_OUTPUT_HANDLE);
  if (!out) return core::Fail(out.error());
  auto err = inheritableCopy(STD_ERROR_HANDLE);
  if (!err) return core::Fail(err.error());
  auto process = spawn(argv, {in->get(), out->get(), err->get()});
  if (!process) return core::Fail(process.error());
  return wait(*process);
}

core::Status StartDetached(const std::vector<std::string>& argv) {
  auto in = nulDevice(GENERIC_READ);
  if (!in) return core::Fail(in.error());
  auto out = nulDevice(GENERIC_WRITE);
  if (!out) return core::Fail(out.error());
  auto err = nulDevice(GENERIC_WRITE);
  if (!err) return core::Fail(err.error());
  auto process = spawn(argv, {in->get(), out->get(), err->get()}, CREATE_NO_WINDOW);
  if (!process) return core::Fail(process.error());
  return {};
}

namespace {

// The GUID Windows gives the installation, "win:<guid>"; empty when it cannot be read.
std::string thisMachine() {
  wchar_t guid[64] = {};
  DWORD size = sizeof guid;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size) != ERROR_SUCCESS) {
    return "";
  }
  return "win:" + core::Utf8(guid);
}

// The creation time of a running process, in 100-nanosecond intervals; empty when it has ended
// or does not exist. `known` is false when the process exists but may not be looked at.
std::string creationTime(DWORD pid, bool& known) {
  known = true;
  const core::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    known = GetLastError() != ERROR_ACCESS_DENIED;
    return "";
  }
  DWORD code = 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE ||
      !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
    return "";
  }
  return std::to_string(static_cast<std::uint64_t>(created.dwHighDateTime) << 32 |
                        created.dwLowDateTime);
}

}  // namespace

ProcessIdentity CurrentProcessIdentity() {
  const DWORD pid = GetCurrentProcessId();
  bool known = false;
  std::string started = creationTime(pid, known);
  std::string machine = started.empty() ? "" : thisMachine();
  return {std::move(machine), pid, std::move(started)};
}

bool ProcessEnded(const ProcessIdentity& process) {
  if (process.Machine.empty() || process.Started.empty() || process.PID <= 0 ||
      process.PID > 0xFFFFFFFF || process.Machine != thisMachine()) {
    return false;
  }
  bool known = false;
  const std::string started = creationTime(static_cast<DWORD>(process.PID), known);
  return known && started != process.Started;
}

// Windows has no SIGPIPE: a write to a closed pipe already fails with an error.
void IgnoreBrokenPipes() {}

}  // namespace brenvik::os
