/*
 * Finds, loads and calls the shared library that does the audio work. The constructor runs once,
 * through get(), and either sets both function pointers or leaves a reason in m_failure; hasAudio
 * and saveSong check loaded() before they call through. Arguments cross as C strings and plain
 * pointers, and saveSong gathers what the callback reports into a SongAudio.
 */
#include "media/audio_module.h"

#include <dlfcn.h>

#include <array>
#include <system_error>

#include "media/audio_module_abi.h"

namespace sorvik::media {
namespace {

constexpr const char* kModuleName = "sorvik-audio.so";

// dlerror clears the message it returns, so this is called once, straight after the failure. It
// may return null, from which no string can be made.
std::string dlText() {
  const char* text = dlerror();
  return text ? text : "未知错误";
}

// The module's places, from the program's own path only: the package's
// private library folder relative to the installed program, then beside the
// program (the build tree).
std::array<std::filesystem::path, 2> modulePlaces(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  // lexically_normal folds ".." in the text alone: "/usr/bin/../lib" becomes "/usr/lib", which
  // reads better in the failure message.
  return {(folder / SORVIK_AUDIO_MODULE_DIR / kModuleName).lexically_normal(), folder / kModuleName};
}

}  // namespace

const AudioModule& AudioModule::get() {
  // C++ builds a local static once, and other threads calling meanwhile wait for it. A failure is
  // kept as well: there is no second try in the same run.
  static const AudioModule module;
  return module;
}

AudioModule::AudioModule() {
  std::error_code error;
  // The kernel's link to the running executable, whatever name or folder it was started from.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    m_failure = "无法加载音频模块：找不到程序自身的路径（" + error.message() + "）";
    return;
  }
  const auto places = modulePlaces(program);
  const std::filesystem::path* found = nullptr;
  for (const auto& place : places)
    if (std::filesystem::is_regular_file(place, error)) {
      found = &place;
      break;
    }
  if (!found) {
    m_failure = "无法加载音频模块：找不到 " + places.front().string();
    return;
  }
  // RTLD_NOW resolves the functions here, so a missing one fails the load instead of ending the
  // program in the middle of a save.
  void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    m_failure = "无法加载音频模块：" + dlText();
    return;
  }
  const auto abi = reinterpret_cast<SorvikAudioModuleAbi>(dlsym(handle, "sorvik_audio_module_abi"));
  const auto hasAudio =
      reinterpret_cast<SorvikAudioModuleHasAudio>(dlsym(handle, "sorvik_audio_module_has_audio"));
  const auto saveSong =
      reinterpret_cast<SorvikAudioModuleSaveSong>(dlsym(handle, "sorvik_audio_module_save_song"));
  // The number is compared before the other entry points are used, since only a match says that
  // their types and the struct's layout agree.
  if (!abi) {
    m_failure = "无法加载音频模块：" + found->string() + " 不是本程序的音频模块";
  } else if (abi() != SORVIK_AUDIO_MODULE_ABI) {
    m_failure = "无法加载音频模块：" + found->string() + " 的版本与本程序不符（模块 " +
                std::to_string(abi()) + "，程序 " + std::to_string(SORVIK_AUDIO_MODULE_ABI) + "）";
  } else if (!hasAudio || !saveSong) {
    m_failure = "无法加载音频模块：" + found->string() + " 不是本程序的音频模块";
  } else {
    // Set together, so that loaded(), which looks at m_saveSong alone, also vouches for
    // m_hasAudio.
    m_hasAudio = hasAudio;
    m_saveSong = saveSong;
    return;  // kept open
  }
  // Only a refused module gets here, with both pointers still null.
  dlclose(handle);
}

bool AudioModule::hasAudio(const std::filesystem::path& media) const {
  return loaded() && m_hasAudio(media.c_str()) != 0;
}

SongAudio AudioModule::saveSong(const std::filesystem::path& video, std::string_view pageTitle,
                                std::string_view pageAddress, const std::atomic<bool>& cancel,
                                const AudioProgress& progress) const {
  SongAudio song;
  if (!loaded()) {
    song.text = m_failure;
    return song;
  }
  // The views need not end in a zero byte, so they are copied; the copies live until m_saveSong
  // has returned.
  const std::string videoText = video.string();
  const std::string titleText(pageTitle);
  const std::string addressText(pageAddress);
  SorvikAudioSong call{};
  call.video = videoText.c_str();
  call.pageTitle = titleText.c_str();
  call.pageAddress = addressText.c_str();
  call.cancel = &cancel;
  if (progress) {
    // A lambda without captures converts to a C function pointer, so the caller's function travels
    // as the context. It is const again before it is called.
    call.progress = [](void* context, double share) { (*static_cast<const AudioProgress*>(context))(share); };
    call.progressContext = const_cast<AudioProgress*>(&progress);
  }
  call.finished = [](void* context, int outcome, const char* text, const char* saved) {
    auto& told = *static_cast<SongAudio*>(context);
    told.outcome = static_cast<AudioOutcome>(outcome);
    // Copied at once: both strings are the module's and last only for this callback.
    told.text = text;
    told.saved = saved;
  };
  call.finishedContext = &song;
  m_saveSong(&call);
  return song;
}

}  // namespace sorvik::media
