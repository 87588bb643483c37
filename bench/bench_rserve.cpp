// R on a server, against the same Rserve: the round trip of Execute("invisible(NULL)") through
// the binding (one request: R on the server parses the command, runs it at top level and looks
// at what it left) and of a bare voidEval through our client, both against the minimal QAP1
// client the round-trip benchmark uses; a command that prints (without oob its output is asked
// for in a second request); a
// 1000-line script through Rserve against the same script through the local R host; and sending
// a 10 MB package folder to the server the first time and when it is already there.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClienteRserve.h"
#include "GeradorPacotes.h"
#include "Medidas.h"
#include "Pares.h"
#include "RCom.h"
#include "ServidorRserve.h"
#include "uDefOndrix.h"

namespace {
const std::string Comando = "invisible(NULL)";

struct TSerie {
  std::function<void()> chamada;
  std::vector<double> medianas, p99s;
};

void Rodada(TSerie& s, int chamadas) {
  std::vector<double> t(static_cast<size_t>(chamadas));
  for (auto& x : t) {
    const auto inicio = Relogio::now();
    s.chamada();
    x = SegundosDesde(inicio);
  }
  s.medianas.push_back(Mediana(t));
  s.p99s.push_back(Quantil(t, 0.99));
}

// Rounds of `a` and `b` interleaved, in alternating order; one row.
void Comparar(TSerie a, TSerie b, int rodadas, int chamadas, TLinha linha) {
  for (int i = 0; i < 200; ++i) {
    a.chamada();
    b.chamada();
  }
  for (int r = 0; r < rodadas; ++r) {
    if (r % 2) {
      Rodada(b, chamadas);
      Rodada(a, chamadas);
    } else {
      Rodada(a, chamadas);
      Rodada(b, chamadas);
    }
  }
  linha.Nosso = Mediana(a.medianas);
  linha.NossoP99 = Mediana(a.p99s);
  linha.DoPar = Mediana(b.medianas);
  linha.DoParP99 = Mediana(b.p99s);
  linha.Razao = RazaoPorRodada(a.medianas, b.medianas);
  Emitir(linha);
}

TOpcoesServidorRserve Opcoes(int porta) {
  TOpcoesServidorRserve o;
  o.host = "127.0.0.1";
  o.porta = porta;
  o.tls = false;
  return o;
}
}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (opcoes.Chamadas == 0) opcoes.Chamadas = 5000;
  TPastaTemporaria pasta("ondrix-bench-rserve");
  InicializarPastas(pasta.Caminho() + "ondrix");
  TServidorRserve rserve(pasta.Caminho());
  TClienteQapMinimo referencia(rserve.Porta());
  TRConnector remoto(CriarServidorRserve(Opcoes(rserve.Porta())));
  TClienteRserve cliente;
  cliente.Conectar(Opcoes(rserve.Porta()));
  const std::string pedido = qap::ParametroTexto(Comando);
  const std::string rotulo = opcoes.Rotulo.empty() ? "" : ", " + opcoes.Rotulo;

  {
    TLinha l;
    l.Figura = "Rserve: Execute(\"invisible(NULL)\"), " + std::to_string(opcoes.Chamadas) + " chamadas" + rotulo;
    l.Par = "voidEval, cliente QAP1 mínimo";
    l.Meta = "<=1.0";
    l.Nota = "um pedido por comando; o R do servidor analisa o texto e o roda no topo";
    Comparar({[&] { remoto.Execute(Comando); }, {}, {}}, {[&] { referencia.VoidEval(Comando); }, {}, {}}, opcoes.Rodadas,
             opcoes.Chamadas, l);
  }
  {
    TLinha l;
    l.Figura = "Rserve: voidEval pelo nosso cliente, " + std::to_string(opcoes.Chamadas) + " chamadas" + rotulo;
    l.Par = "voidEval, cliente QAP1 mínimo";
    l.Meta = "<=1.0";
    Comparar({[&] {
                if (!cliente.Pedir(qap::CMD_voidEval, pedido).ok) throw std::runtime_error("voidEval recusado");
              },
              {}, {}},
             {[&] { referencia.VoidEval(Comando); }, {}, {}}, opcoes.Rodadas, opcoes.Chamadas, l);
  }
  {
    TLinha l;
    l.Figura = "Rserve: Execute(\"cat('x\\n')\"), " + std::to_string(opcoes.Chamadas) + " chamadas" + rotulo;
    l.Par = "voidEval, cliente QAP1 mínimo";
    l.Nota = "informativo: sem oob, a saída guardada vem num segundo pedido";
    Comparar({[&] { remoto.Execute("cat('x\\n')"); }, {}, {}}, {[&] { referencia.VoidEval(Comando); }, {}, {}}, opcoes.Rodadas,
             opcoes.Chamadas, l);
  }
  {
    const std::string scripts = pasta.Caminho() + "script/";
    Rodar({"mkdir", "-p", scripts});
    GravarArquivo(scripts + "script1000.R", ScriptR(1000));
    TRConnector local;
    local.SetWorkDir(scripts);
    remoto.SetWorkDir(scripts);
    TLinha l;
    l.Figura = "Rserve: SourceFile, script de 1000 linhas" + rotulo;
    l.Par = "o mesmo pelo R local (ondrix-rhost)";
    l.Nota = "informativo";
    Comparar({[&] { remoto.SourceFile("script1000.R"); }, {}, {}}, {[&] { local.SourceFile("script1000.R"); }, {}, {}},
             opcoes.Rodadas, 10, l);
  }
  {
    const std::string pacote = pasta.Caminho() + "grande/";
    Rodar({"mkdir", "-p", pacote});
    std::string dados(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < dados.size(); ++i) dados[i] = static_cast<char>((i * 2654435761u) >> 13);
    GravarArquivo(pacote + "dados.bin", dados);
    GravarArquivo(pacote + "script.R", "x <- 1\n");
    std::vector<double> primeira, cache;
    for (int r = 0; r < opcoes.Rodadas; ++r) {
      // A new connection has nothing of the package yet.
      TRConnector c(CriarServidorRserve(Opcoes(rserve.Porta())));
      auto inicio = Relogio::now();
      c.SetWorkDir(pacote);
      primeira.push_back(SegundosDesde(inicio));
      inicio = Relogio::now();
      c.SetWorkDir(pacote);
      cache.push_back(SegundosDesde(inicio));
    }
    TLinha l;
    l.Figura = "Rserve: envio de um pacote de 10 MB (primeira vez)" + rotulo;
    l.Nosso = Mediana(primeira);
    l.Par = "o mesmo já no servidor (só o resumo do conteúdo)";
    l.DoPar = Mediana(cache);
    l.Razao = RazaoPorRodada(primeira, cache);
    l.Nota = "informativo; o resumo SHA-256 dos 10 MB é calculado nas duas";
    Emitir(l);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_rserve: %s\n", e.what());
  return 1;
}
