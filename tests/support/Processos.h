#pragma once
// What the tests see of processes through /proc.
#include <chrono>
#include <functional>
#include <vector>

// Processes of group `grupo` that are not zombies.
std::vector<int> VivosNoGrupo(int grupo);
// Whether `pid` runs, stopped or not (a zombie does not count).
bool Vivo(int pid);
// Whether `pid` is stopped (SIGSTOP).
bool Parado(int pid);
// Polls `condicao` until it holds or `limite` has passed; a generous default, so a loaded
// machine does not make a test fail.
bool Ate(const std::function<bool()>& condicao, std::chrono::milliseconds limite = std::chrono::seconds(30));
