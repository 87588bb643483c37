#include "Processos.h"

#include <dirent.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// State and group of `pid` from /proc/pid/stat; false when it is gone.
bool Estado(const std::string& pid, char& estado, int& grupo) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string linha;
  if (!std::getline(f, linha)) return false;
  // "pid (comm) S ppid pgrp": comm may hold anything, so read after the last ')'.
  const size_t fim = linha.rfind(')');
  int pai = 0;
  return fim != std::string::npos && sscanf(linha.c_str() + fim + 1, " %c %d %d", &estado, &pai, &grupo) == 3;
}

}  // namespace

std::vector<int> VivosNoGrupo(int grupo) {
  std::vector<int> vivos;
  DIR* d = opendir("/proc");
  if (!d) return vivos;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char estado = 0;
    int g = 0;
    if (Estado(e->d_name, estado, g) && g == grupo && estado != 'Z') vivos.push_back(std::atoi(e->d_name));
  }
  closedir(d);
  return vivos;
}

bool Vivo(int pid) {
  char estado = 0;
  int g = 0;
  return Estado(std::to_string(pid), estado, g) && estado != 'Z';
}

bool Parado(int pid) {
  char estado = 0;
  int g = 0;
  return Estado(std::to_string(pid), estado, g) && estado == 'T';
}

bool Ate(const std::function<bool()>& condicao, std::chrono::milliseconds limite) {
  const auto ate = std::chrono::steady_clock::now() + limite;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() >= ate) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}
