/*
 * Loads a shared library on first use and passes the audio step to it through a C structure.
 * audioModule finds, opens and checks the library once, and its result, failure included, serves
 * every later call. saveSongAudioThroughModule lends the module its strings and two callbacks for
 * the length of one call, then translates the returned outcome into a SongAudioStep.
 */
#include "cli/audio_module.h"

#include <dlfcn.h>

#include <array>
#include <system_error>

#include "cli/audio_module_abi.h"

namespace sorvik::cli {
namespace {

constexpr const char* kModuleName = "sorvik-get-audio.so";

// The opened module, or why not. Opened once and kept to the end of the run.
struct AudioModule {
  // Set only after both symbols were found and the version agreed; while it is null, `problem`
  // holds the reason.
  SorvikAudioModuleSave save = nullptr;
  std::string problem;
};

// dlerror returns null when no error is pending, and a std::string must not be built from null.
std::string dlText() {
  const char* text = dlerror();
  return text ? text : "未知错误";
}

// The module's places, from the program's own path only (never from the
// environment or the working folder): the package's private library folder
// relative to the installed program, then beside the program (the build tree).
std::array<std::filesystem::path, 2> modulePlaces(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  return {(folder / SORVIK_AUDIO_MODULE_DIR / kModuleName).lexically_normal(), folder / kModuleName};
}

AudioModule openModule() {
  AudioModule module;
  std::error_code error;
  // The link names the running executable whatever the working folder or argv[0] is.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    module.problem = "找不到程序自身的路径（" + error.message() + "）";
    return module;
  }
  const auto places = modulePlaces(program);
  const std::filesystem::path* found = nullptr;
  // The first place that holds a regular file wins. The `error` overload keeps an absent file from
  // throwing, and `found` points into `places`, which must therefore outlive it.
  for (const auto& place : places)
    if (std::filesystem::is_regular_file(place, error)) {
      found = &place;
      break;
    }
  if (!found) {
    module.problem = "找不到 " + places.front().string();
    return module;
  }
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, instead of in the
  // middle of the audio step. RTLD_LOCAL keeps the module's symbols from resolving those of
  // libraries loaded later.
  void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    module.problem = dlText();
    return module;
  }
  const auto abi = reinterpret_cast<SorvikAudioModuleAbi>(dlsym(handle, "sorvik_audio_module_abi"));
  const auto save = reinterpret_cast<SorvikAudioModuleSave>(dlsym(handle, "sorvik_audio_module_save"));
  // The version is compared before `save` is ever called, because a module built for another
  // layout would misread SorvikAudioCall.
  if (!abi || !save) {
    module.problem = found->string() + " 不是本程序的音频模块";
  } else if (abi() != SORVIK_AUDIO_MODULE_ABI) {
    module.problem = found->string() + " 的版本与本程序不符（模块 " + std::to_string(abi()) + "，程序 " +
                     std::to_string(SORVIK_AUDIO_MODULE_ABI) + "）";
  } else {
    module.save = save;
    return module;  // kept open: FFmpeg's libraries are not made to be unloaded
  }
  dlclose(handle);
  return module;
}

const AudioModule& audioModule() {
  // Initialisation of a local static runs once even when several threads arrive together.
  static const AudioModule module = openModule();
  return module;
}

}  // namespace

SongAudioStep saveSongAudioThroughModule(const std::filesystem::path& video, const std::string& pageTitle,
                                         const std::string& pageUrl, bool keepVideo,
                                         const std::function<bool(std::chrono::milliseconds)>& interrupted) {
  SongAudioStep step;
  const AudioModule& module = audioModule();
  if (!module.save) {
    step.message = "无法加载音频模块：" + module.problem + "（视频已保存为 " + video.lexically_normal().string() + "）";
    return step;
  }
  // Needs a name of its own: `call` only borrows pointers, and those of a temporary string would
  // dangle before the module reads them.
  const std::string videoText = video.string();
  SorvikAudioCall call{};
  call.video = videoText.c_str();
  call.pageTitle = pageTitle.c_str();
  call.pageUrl = pageUrl.c_str();
  call.keepVideo = keepVideo ? 1 : 0;
  if (interrupted) {
    // A lambda without captures converts to a C function pointer, so the std::function travels
    // through the context pointer instead.
    call.interrupted = [](void* context, long milliseconds) {
      const auto& asked = *static_cast<const std::function<bool(std::chrono::milliseconds)>*>(context);
      return asked(std::chrono::milliseconds(milliseconds)) ? 1 : 0;
    };
    call.interruptedContext = const_cast<std::function<bool(std::chrono::milliseconds)>*>(&interrupted);
  }
  // Copies the text, since the module's buffer need not outlast the callback.
  call.tell = [](void* context, const char* message, size_t length) {
    static_cast<std::string*>(context)->assign(message, length);
  };
  call.tellContext = &step.message;
  const int outcome = module.save(&call);
  // An outcome other than these two leaves both flags false, which reads as a failure.
  step.saved = outcome == SORVIK_AUDIO_SAVED;
  step.interrupted = outcome == SORVIK_AUDIO_INTERRUPTED;
  return step;
}

}  // namespace sorvik::cli
