#include "VigiaPintura.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

TXvfb::TXvfb() {
  int canos[2];
  if (pipe2(canos, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string fd = std::to_string(canos[1]);
  std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, canos[1], canos[1]);  // clears close-on-exec for Xvfb
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  const int erro = posix_spawnp(&pid_, "Xvfb", &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  close(canos[1]);
  if (erro) {
    close(canos[0]);
    throw std::runtime_error(std::string("Xvfb: ") + std::strerror(erro) + " (apt-get install xvfb)");
  }
  char numero[32] = {};
  size_t lidos = 0;
  pollfd p{canos[0], POLLIN, 0};
  while (lidos < sizeof numero - 1 && poll(&p, 1, 20000) > 0) {
    const ssize_t n = read(canos[0], numero + lidos, sizeof numero - 1 - lidos);
    if (n <= 0) break;
    lidos += static_cast<size_t>(n);
    if (std::memchr(numero, '\n', lidos)) break;
  }
  close(canos[0]);
  if (!lidos) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb não informou a tela");
  }
  tela_ = ":" + std::to_string(std::atoi(numero));
}

TXvfb::~TXvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

struct TVigiaPintura::TConexao {
  xcb_connection_t* c = nullptr;
  xcb_window_t raiz = 0;
  uint8_t baseDano = 0;
  xcb_atom_t atomoPid = 0, atomoProtocolos = 0, atomoFechar = 0;
  ~TConexao() {
    if (c) xcb_disconnect(c);
  }
};

struct TVigiaPintura::TJanela {
  int largura = 0, altura = 0;
  bool mapeada = false;
  bool fechada = false;  // asked to close
  pid_t pid = -1;  // unknown until asked
  std::vector<bool> pintado;
  long faltam = 0;
  long permitidas = 0;  // pixels that may stay unpainted
  std::optional<Relogio::time_point> inteira;
  void Redimensionar(int l, int a) {
    if (l == largura && a == altura && !pintado.empty()) return;
    largura = l;
    altura = a;
    pintado.assign(static_cast<size_t>(l) * a, false);
    faltam = static_cast<long>(l) * a;
  }
  void Tolerar(double parte) { permitidas = static_cast<long>((1.0 - parte) * largura * altura); }
  void Pintar(int x, int y, int l, int a) {
    for (int j = std::max(0, y); j < std::min(altura, y + a); ++j)
      for (int i = std::max(0, x); i < std::min(largura, x + l); ++i) {
        auto ponto = pintado[static_cast<size_t>(j) * largura + i];
        if (!ponto) {
          ponto = true;
          --faltam;
        }
      }
    if (faltam <= permitidas && mapeada && !inteira) inteira = Relogio::now();
  }
};

TVigiaPintura::TVigiaPintura(const std::string& tela) : x_(std::make_unique<TConexao>()) {
  x_->c = xcb_connect(tela.c_str(), nullptr);
  if (xcb_connection_has_error(x_->c)) throw std::runtime_error("sem conexão com a tela " + tela);
  const xcb_query_extension_reply_t* dano = xcb_get_extension_data(x_->c, &xcb_damage_id);
  if (!dano || !dano->present) throw std::runtime_error("a tela não tem a extensão DAMAGE");
  x_->baseDano = dano->first_event;
  free(xcb_damage_query_version_reply(x_->c, xcb_damage_query_version(x_->c, 1, 1), nullptr));
  x_->raiz = xcb_setup_roots_iterator(xcb_get_setup(x_->c)).data->root;
  const uint32_t mascara = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x_->c, x_->raiz, XCB_CW_EVENT_MASK, &mascara);
  auto atomo = [this](const char* nome) {
    auto* r = xcb_intern_atom_reply(x_->c, xcb_intern_atom(x_->c, 0, std::strlen(nome), nome), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  };
  x_->atomoPid = atomo("_NET_WM_PID");
  x_->atomoProtocolos = atomo("WM_PROTOCOLS");
  x_->atomoFechar = atomo("WM_DELETE_WINDOW");
  xcb_flush(x_->c);
}

TVigiaPintura::~TVigiaPintura() = default;

pid_t TVigiaPintura::PidDe(uint32_t janela) {
  auto* r = xcb_get_property_reply(
      x_->c, xcb_get_property(x_->c, 0, janela, x_->atomoPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  pid_t pid = -1;
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(r)));
  free(r);
  return pid;
}

int TVigiaPintura::FecharDialogos(pid_t pid) {
  int pedidos = 0;
  for (auto& [id, janela] : janelas_) {
    if (!janela->mapeada || janela->fechada) continue;
    if (janela->pid < 0) janela->pid = PidDe(id);
    if (janela->pid != pid) continue;
    auto* dono = xcb_get_property_reply(
        x_->c, xcb_get_property(x_->c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool dialogo = dono && xcb_get_property_value_length(dono) >= 4;
    free(dono);
    if (!dialogo) continue;
    xcb_client_message_event_t mensagem{};
    mensagem.response_type = XCB_CLIENT_MESSAGE;
    mensagem.format = 32;
    mensagem.window = id;
    mensagem.type = x_->atomoProtocolos;
    mensagem.data.data32[0] = x_->atomoFechar;
    mensagem.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x_->c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mensagem));
    xcb_flush(x_->c);
    janela->fechada = true;
    ++pedidos;
  }
  return pedidos;
}

void TVigiaPintura::Tratar(void* bruto) {
  auto* evento = static_cast<xcb_generic_event_t*>(bruto);
  const uint8_t tipo = evento->response_type & 0x7f;
  if (tipo == XCB_CREATE_NOTIFY) {
    auto* e = reinterpret_cast<xcb_create_notify_event_t*>(evento);
    if (e->parent != x_->raiz) return;
    auto janela = std::make_unique<TJanela>();
    janela->Redimensionar(e->width, e->height);
    // Watched from its creation, so no paint after the map is missed.
    xcb_damage_create(x_->c, xcb_generate_id(x_->c), e->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(x_->c);
    janelas_[e->window] = std::move(janela);
  } else if (tipo == XCB_CONFIGURE_NOTIFY) {
    auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(evento);
    if (auto it = janelas_.find(e->window); it != janelas_.end() && !it->second->inteira)
      it->second->Redimensionar(e->width, e->height);
  } else if (tipo == XCB_MAP_NOTIFY) {
    auto* e = reinterpret_cast<xcb_map_notify_event_t*>(evento);
    if (auto it = janelas_.find(e->window); it != janelas_.end()) it->second->mapeada = true;
  } else if (tipo == XCB_DESTROY_NOTIFY) {
    janelas_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(evento)->window);
  } else if (tipo == x_->baseDano + XCB_DAMAGE_NOTIFY) {
    auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(evento);
    if (auto it = janelas_.find(e->drawable); it != janelas_.end() && it->second->mapeada) {
      it->second->Tolerar(parte_);
      it->second->Pintar(e->area.x, e->area.y, e->area.width, e->area.height);
    }
  }
}

std::optional<Relogio::time_point> TVigiaPintura::Esperar(pid_t pid, double segundos,
                                                          const std::function<bool()>& tambem, double parte,
                                                          int minLargura, int minAltura) {
  parte_ = parte;
  const auto inicio = Relogio::now();
  std::optional<Relogio::time_point> pintada, pronta;
  while (SegundosDesde(inicio) < segundos) {
    while (xcb_generic_event_t* evento = xcb_poll_for_event(x_->c)) {
      Tratar(evento);
      free(evento);
    }
    if (xcb_connection_has_error(x_->c)) throw std::runtime_error("a conexão com a tela caiu");
    if (!pintada)
      for (auto& [id, janela] : janelas_) {
        if (!janela->inteira || janela->largura < minLargura || janela->altura < minAltura) continue;
        if (janela->pid < 0) janela->pid = PidDe(id);
        if (janela->pid == pid) pintada = janela->inteira;
      }
    if (pintada && !tambem) return pintada;
    if (!pronta && tambem && tambem()) pronta = Relogio::now();
    if (pintada && pronta) return std::max(*pintada, *pronta);
    pollfd p{xcb_get_file_descriptor(x_->c), POLLIN, 0};
    poll(&p, 1, tambem ? 5 : 50);
  }
  if (std::getenv("ONDRIX_BENCH_DEPURAR"))
    for (auto& [id, janela] : janelas_)
      std::fprintf(stderr, "janela %u %dx%d mapeada %d pid %d faltam %ld\n", id, janela->largura, janela->altura,
                   janela->mapeada, PidDe(id), janela->faltam);
  return std::nullopt;
}
