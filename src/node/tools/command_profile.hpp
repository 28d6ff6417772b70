// The model-facing texts of the command tool that name the OS and its shell:
// the stop command of a background run and the run_cmd line of the tool
// catalogue. The runner's prompt and the background note take them from the
// same profile, so the model is told one way to stop a background tree.
#pragma once

#include <string_view>

namespace pellix::tools {

struct CommandProfile {
  std::string_view shell;         // the word the catalogue names
  // Filled with the pid (Windows) or the job supervisor's pid twice (Linux).
  std::string_view stop_command;
  std::string_view run_cmd_line;  // begins with one blank, no line feed
};

inline constexpr CommandProfile kWindowsCommandProfile{
    "PowerShell",
    "taskkill /PID {} /T /F",
    R"( - run_cmd     {"command": "...", "timeout_secs": 120, "background": false} 执行 PowerShell 命令（装软件、改配置都走它；回 stdout/stderr/退出码）。要常驻的服务/预览进程（dev server 等）必须给 background=true 起：跨平台不弹窗，输出落 .nobrel/bg-*.log，回 pid——停它跑 taskkill /PID <pid> /T /F（Windows）或 kill <pid>（mac/linux）。禁止拿 Start-Process、WMI Win32_Process.Create、nohup/& 自起后台：Windows 会往桌面弹可见黑框，且进程脱出管辖收不回来)",
};

// On Linux the tree of a background command is held by a supervisor process;
// SIGTERM to it ends the whole tree (setsid descendants included), and so does
// the end of the shell itself.
inline constexpr CommandProfile kLinuxCommandProfile{
    "bash",
    "kill -TERM {}（{} 是这条命令整棵进程树的看守进程，不是 pid；收它整树都停）",
    R"( - run_cmd     {"command": "...", "timeout_secs": 120, "background": false} 执行 bash 命令（装软件、改配置都走它；回 stdout/stderr/退出码）。要常驻的服务/预览进程（dev server 等）必须给 background=true 起：输出落 .nobrel/bg-*.log，回 pid 和 note——停它照 note 里的命令跑 kill -TERM <看守进程号>（整棵进程树一起收）。禁止拿 nohup/setsid/& 在前台命令里自起后台：前台命令一结束整棵进程树就被收掉)",
};

// The profile of the OS this build runs on.
inline constexpr const CommandProfile& host_command_profile() { return kLinuxCommandProfile; }

}  // namespace pellix::tools
