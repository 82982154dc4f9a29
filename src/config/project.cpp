/*
 * Converts the project file between ProjectConfig and YAML. Encoding uses YAMLWriter in a fixed
 * key order and leaves out empty optional blocks. Decoding parses with yaml-cpp, then walks the
 * node tree with Decoder, which checks node kinds and counts visits against a size budget; library
 * exceptions become errors. LoadProject and SaveProject read and write kProjectFile in the working
 * directory.
 */
#include "config/project.h"

#include <yaml-cpp/yaml.h>

#include "config/yaml_writer.h"
#include "core/file.h"

namespace brenvik::config {

namespace {

// Owner read-write, others read-only.
constexpr unsigned kFileMode = 0644;

// `depth` is the nesting level passed to YAMLWriter. type is always written; php and
// run_migrations only when set.
void writeBuild(YAMLWriter& out, int depth, const BuildConfig& build) {
  out.Mapping(depth, "build");
  out.Value(depth + 1, "type", YAMLString(build.Type));
  if (!build.PHP.empty()) out.Value(depth + 1, "php", YAMLString(build.PHP));
  if (build.RunMigrations) out.Value(depth + 1, "run_migrations", "true");
  const BuildConfig::AssetsConfig& assets = build.Assets;
  // An assets block equal to the default is left out entirely. Otherwise enabled is always
  // written, even when false.
  if (assets == BuildConfig::AssetsConfig{}) return;
  out.Mapping(depth + 1, "assets");
  out.Value(depth + 2, "enabled", assets.Enabled ? "true" : "false");
  if (!assets.Command.empty()) out.Value(depth + 2, "command", YAMLString(assets.Command));
  if (!assets.OutputDir.empty()) out.Value(depth + 2, "output_dir", YAMLString(assets.OutputDir));
}

void writeEnvironment(YAMLWriter& out, int depth, const std::string& name, const EnvConfig& env) {
  out.Mapping(depth, name);
  out.Value(depth + 1, "service_uuid", YAMLString(env.ServiceUUID));
  out.Value(depth + 1, "domain", YAMLString(env.Domain));
  out.Value(depth + 1, "branch", YAMLString(env.Branch));
  writeBuild(out, depth + 1, env.Build);
  // The hooks block appears only when at least one list has entries.
  if (env.Hooks.PreDeploy.empty() && env.Hooks.PostDeploy.empty()) return;
  out.Mapping(depth + 1, "hooks");
  if (!env.Hooks.PreDeploy.empty()) out.Sequence(depth + 2, "pre_deploy", env.Hooks.PreDeploy);
  if (!env.Hooks.PostDeploy.empty()) out.Sequence(depth + 2, "post_deploy", env.Hooks.PostDeploy);
}

// Reads the YAML node tree into the records. Scalars are taken as written wherever a string is
// expected; null leaves a field empty; a node of the wrong kind is an error naming its line.
// Every node visited is counted against a budget proportional to the file's size, so that aliases
// cannot make a small file expand into an enormous record.
class Decoder {
 public:
  // The budget grows with the input: a 200-byte file allows 4 * 200 + 1000 = 1800 node visits
  // before decoding fails.
  explicit Decoder(std::size_t size) : budget_(4 * size + 1000) {}

  core::Status Project(const YAML::Node& node, ProjectConfig& out) {
    return fields(node, "ProjectConfig", [&](const std::string& key, const YAML::Node& value) {
      if (key == "project") return text(value, out.Project);
      if (key == "environments") return environments(value, out.Environments);
      return core::Status{};
    });
  }

 private:
  core::Status visit() {
    if (budget_ == 0) return core::Fail(core::Error("yaml: document contains excessive aliasing"));
    --budget_;
    return {};
  }

  static core::Error kindError(const YAML::Node& node, std::string_view want) {
    // Any node that is neither a mapping nor a sequence is reported as !!str, whatever its actual
    // tag.
    const char* kind = node.IsMap() ? "!!map" : node.IsSequence() ? "!!seq" : "!!str";
    // yaml-cpp line marks start at zero; the message counts from one.
    return core::Errorf("yaml: line {}: cannot unmarshal {} into {}", node.Mark().line + 1, kind,
                        want);
  }

  // Calls `field` for each entry of a mapping, with its key as text.
  template <typename Field>
  core::Status fields(const YAML::Node& node, std::string_view record, Field&& field) {
    if (auto v = visit(); !v) return v;
    // A missing or null mapping leaves the record at its defaults and is not an error.
    if (!node.IsDefined() || node.IsNull()) return {};
    if (!node.IsMap()) return core::Fail(kindError(node, record));
    for (auto it = node.begin(); it != node.end(); ++it) {
      const YAML::Node key = it->first;
      const YAML::Node value = it->second;
      std::string name;
      // Keys are read through text, so a mapping or sequence used as a key is an error, and each
      // key costs one visit.
      if (auto k = text(key, name); !k) return k;
      if (auto f = field(name, value); !f) return f;
    }
    return {};
  }

  core::Status text(const YAML::Node& node, std::string& out) {
    if (auto v = visit(); !v) return v;
    if (node.IsNull()) {
      out.clear();
    } else if (node.IsScalar()) {
      out = node.Scalar();
    } else {
      return core::Fail(kindError(node, "string"));
    }
    return {};
  }

  core::Status flag(const YAML::Node& node, bool& out) {
    if (auto v = visit(); !v) return v;
    if (node.IsNull()) {
      out = false;
      return {};
    }
    // Accepts the boolean spellings of yaml-cpp's converter, such as true, false, yes and no; any
    // other scalar is an error quoting its text.
    if (node.IsScalar() && YAML::convert<bool>::decode(node, out)) return {};
    if (node.IsScalar()) {
      return core::Fail(core::Errorf("yaml: line {}: cannot unmarshal !!str `{}` into bool",
                                     node.Mark().line + 1, node.Scalar()));
    }
    return core::Fail(kindError(node, "bool"));
  }

  core::Status list(const YAML::Node& node, std::vector<std::string>& out) {
    if (auto v = visit(); !v) return v;
    // Cleared first, so a null list ends empty. If an item fails, the entries read so far stay,
    // together with the empty slot made for the failing item.
    out.clear();
    if (node.IsNull()) return {};
    if (!node.IsSequence()) return core::Fail(kindError(node, "[]string"));
    for (auto it = node.begin(); it != node.end(); ++it) {
      const YAML::Node item = *it;
      if (auto t = text(item, out.emplace_back()); !t) return t;
    }
    return {};
  }

  core::Status environments(const YAML::Node& node, std::map<std::string, EnvConfig>& out) {
    return fields(node, "map[string]EnvConfig",
                  [&](const std::string& name, const YAML::Node& value) {
                    // Each environment starts from defaults, so nothing carries over from another
                    // entry.
                    EnvConfig env;
                    if (auto e = environment(value, env); !e) return e;
                    // If a name is met twice, the last one decoded replaces the earlier one.
                    out.insert_or_assign(name, std::move(env));
                    return core::Status{};
                  });
  }

  core::Status environment(const YAML::Node& node, EnvConfig& out) {
    return fields(node, "EnvConfig", [&](const std::string& key, const YAML::Node& value) {
      if (key == "service_uuid") return text(value, out.ServiceUUID);
      if (key == "domain") return text(value, out.Domain);
      if (key == "branch") return text(value, out.Branch);
      if (key == "build") return build(value, out.Build);
      if (key == "hooks") return hooks(value, out.Hooks);
      // Unknown keys are skipped here and in every other record, so extra fields in the file are
      // not errors.
      return core::Status{};
    });
  }

  core::Status build(const YAML::Node& node, BuildConfig& out) {
    return fields(node, "BuildConfig", [&](const std::string& key, const YAML::Node& value) {
      if (key == "type") return text(value, out.Type);
      if (key == "php") return text(value, out.PHP);
      if (key == "run_migrations") return flag(value, out.RunMigrations);
      if (key == "assets") return assets(value, out.Assets);
      return core::Status{};
    });
  }

  core::Status assets(const YAML::Node& node, BuildConfig::AssetsConfig& out) {
    return fields(node, "AssetsConfig", [&](const std::string& key, const YAML::Node& value) {
      if (key == "enabled") return flag(value, out.Enabled);
      if (key == "command") return text(value, out.Command);
      if (key == "output_dir") return text(value, out.OutputDir);
      return core::Status{};
    });
  }

  core::Status hooks(const YAML::Node& node, HooksConfig& out) {
    return fields(node, "HooksConfig", [&](const std::string& key, const YAML::Node& value) {
      if (key == "pre_deploy") return list(value, out.PreDeploy);
      if (key == "post_deploy") return list(value, out.PostDeploy);
      return core::Status{};
    });
  }

  std::size_t budget_;
};

}  // namespace

// Returns true when an environment of that name was replaced, false when it was added.
bool ProjectConfig::SetEnvironment(const std::string& name, const EnvConfig& env) {
  const bool existed = Environments.contains(name);
  Environments.insert_or_assign(name, env);
  return existed;
}

std::string EncodeProject(const ProjectConfig& project) {
  YAMLWriter out;
  out.Value(0, "project", YAMLString(project.Project));
  if (project.Environments.empty()) {
    // Written as an empty flow mapping so that the key still decodes as an empty set of
    // environments.
    out.Value(0, "environments", "{}");
    return out.Text();
  }
  out.Mapping(0, "environments");
  // The map is ordered by name, so environments are written alphabetically whatever order they
  // were added in.
  for (const auto& [name, env] : project.Environments) writeEnvironment(out, 1, name, env);
  return out.Text();
}

core::Result<ProjectConfig> DecodeProject(const std::string& text) {
  ProjectConfig project;
  try {
    const YAML::Node document = YAML::Load(text);  // const: lookups never add nodes
    // The budget comes from the raw text length, so the node count can never grow past a multiple
    // of the file's size.
    if (auto decoded = Decoder(text.size()).Project(document, project); !decoded) {
      return core::Fail(decoded.error());
    }
  } catch (const std::exception& e) {
    return core::Fail(core::Error(e.what()));
  }
  return project;
}

core::Result<ProjectConfig> LoadProject() {
  auto text = core::ReadFile(kProjectFile);
  // A missing file fails here; ProjectExists is the way to check for one beforehand.
  if (!text) return core::Fail(text.error());
  return DecodeProject(*text);
}

core::Status SaveProject(const ProjectConfig& project) {
  return core::WriteFileAtomic(kProjectFile, EncodeProject(project), kFileMode);
}

bool ProjectExists() { return core::Exists(kProjectFile); }

}  // namespace brenvik::config
