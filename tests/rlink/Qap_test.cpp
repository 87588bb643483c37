// The QAP1 codec on its own: streams cut anywhere, every value type the answers use, and
// hostile bytes refused with TErroQap instead of a crash or a huge allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PecasRserve.h"
#include "Qap.h"
#include "ServidorRserve.h"

using qap::TValor;
using T = qap::TValor::TTipo;

namespace {

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

std::string LeDouble(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return Le32(static_cast<uint32_t>(b)) + Le32(static_cast<uint32_t>(b >> 32));
}

// One REXP: type byte (with the attribute flag when `atributos` is given), 24-bit length.
std::string Item(uint8_t tipo, const std::string& corpo, const std::string& atributos = {}) {
  const std::string tudo = atributos + corpo;
  return Le32((atributos.empty() ? tipo : (tipo | 128)) | static_cast<uint32_t>(tudo.size() << 8)) + tudo;
}

std::string Textos(const std::vector<std::string>& t) {
  std::string c;
  for (const auto& s : t) c += s + std::string(1, '\0');
  while (c.size() % 4) c.push_back('\x01');
  return c;
}

std::string Sexp(const std::string& valor) { return qap::Parametro(qap::DT_SEXP, valor); }

}  // namespace

TEST(Qap, MensagensCortadasEmQualquerByteChegamInteiras) {
  const std::vector<qap::TMensagem> esperadas{
      {qap::OOB_SEND, 7, Sexp(Item(16, Item(34, Textos({"console.out"})) + Item(34, Textos({"olá\n"}))))},
      {qap::RESP_OK, 0, {}},
      {qap::RESP_ERR | (0x7f << 24), 3, qap::ParametroTexto("x")},
      {qap::RESP_OK, 0, std::string(300, 'z')},
  };
  std::string fluxo;
  for (const auto& m : esperadas) fluxo += qap::Codificar(m.comando, m.dados, m.id);
  const auto conferir = [&](const std::vector<size_t>& cortes) {
    qap::TDecodificador d;
    std::vector<qap::TMensagem> lidas;
    size_t anterior = 0;
    for (size_t corte : cortes) {
      d.Acrescentar(fluxo.data() + anterior, corte - anterior);
      anterior = corte;
      while (auto m = d.Proxima()) lidas.push_back(*m);
    }
    ASSERT_EQ(lidas.size(), esperadas.size());
    for (size_t i = 0; i < lidas.size(); ++i) {
      EXPECT_EQ(lidas[i].comando, esperadas[i].comando);
      EXPECT_EQ(lidas[i].id, esperadas[i].id);
      EXPECT_EQ(lidas[i].dados, esperadas[i].dados);
    }
    EXPECT_EQ(d.Pendentes(), 0u);
  };
  for (size_t k = 0; k <= fluxo.size(); ++k) conferir({k, fluxo.size()});
  std::vector<size_t> byteAByte;
  for (size_t k = 1; k <= fluxo.size(); ++k) byteAByte.push_back(k);
  conferir(byteAByte);
}

TEST(Qap, MensagemAcimaDoLimiteERecusadaPeloCabecalho) {
  struct TCaso {
    const char* nome;
    uint32_t baixo, alto;
  } casos[] = {
      {"logo acima do limite", 1025, 0},
      {"metade alta do tamanho", 0, 1},
      {"tudo em uns", 0xffffffff, 0xffffffff},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    qap::TDecodificador d(1024);
    // Only the header: the refusal must not wait for (or allocate) the body.
    d.Acrescentar(Le32(qap::RESP_OK) + Le32(c.baixo) + Le32(0) + Le32(c.alto));
    EXPECT_THROW(d.Proxima(), qap::TErroQap);
  }
  qap::TDecodificador d(1024);
  d.Acrescentar(qap::Codificar(qap::RESP_OK, std::string(1024, 'a')));
  EXPECT_TRUE(d.Proxima().has_value());
}

TEST(Qap, CadaTipoDeValorELido) {
  const double na = [] {
    uint64_t b = 0x7ff00000000007a2ULL;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  }();
  struct TCaso {
    const char* nome;
    std::string bytes;
    std::function<void(const TValor&)> conferir;
  };
  const std::string nomes = Item(21, Item(34, Textos({"a", "b"})) + Item(19, Textos({"names"})));
  const std::vector<TCaso> casos{
      {"NULL", Item(0, ""), [](const TValor& v) { EXPECT_EQ(v.tipo, T::Nulo); }},
      {"inteiros com NA", Item(32, Le32(5) + Le32(0x80000000u) + Le32(static_cast<uint32_t>(-2))),
       [](const TValor& v) {
         ASSERT_EQ(v.tipo, T::Inteiros);
         ASSERT_EQ(v.inteiros.size(), 3u);
         EXPECT_EQ(v.inteiros[0], 5);
         EXPECT_FALSE(v.inteiros[1]);
         EXPECT_EQ(v.inteiros[2], -2);
       }},
      {"reais com NA", Item(33, LeDouble(1.5) + LeDouble(na)),
       [](const TValor& v) {
         ASSERT_EQ(v.reais.size(), 2u);
         EXPECT_EQ(v.reais[0], 1.5);
         EXPECT_TRUE(std::isnan(v.reais[1]));
       }},
      {"complexos", Item(38, LeDouble(1) + LeDouble(-2)),
       [](const TValor& v) {
         ASSERT_EQ(v.tipo, T::Complexos);
         EXPECT_EQ(v.complexos, (std::vector<double>{1, -2}));
       }},
      {"lógicos com NA", Item(36, Le32(3) + std::string("\x01\x00\x02\xff", 4)),
       [](const TValor& v) {
         ASSERT_EQ(v.logicos.size(), 3u);
         EXPECT_EQ(v.logicos[0], true);
         EXPECT_EQ(v.logicos[1], false);
         EXPECT_FALSE(v.logicos[2]);
       }},
      {"bytes", Item(37, Le32(5) + std::string("ab\0cd\0\0\0", 8)),
       [](const TValor& v) { EXPECT_EQ(v.bytes, std::string("ab\0cd", 5)); }},
      {"textos: UTF-8, vazio, NA e 0xff dobrado", Item(34, Textos({"olá", "", "\xff", "\xff\xffx"})),
       [](const TValor& v) {
         ASSERT_EQ(v.textos.size(), 4u);
         EXPECT_EQ(v.textos[0], "olá");
         EXPECT_EQ(v.textos[1], "");
         EXPECT_FALSE(v.textos[2]);
         EXPECT_EQ(v.textos[3], "\xffx");
       }},
      {"texto escalar antigo", Item(3, std::string("oi\0\0", 4)), [](const TValor& v) { EXPECT_EQ(v.textos[0], "oi"); }},
      {"símbolo", Item(19, Textos({"x"})), [](const TValor& v) { EXPECT_EQ(v.tipo, T::Simbolo); }},
      {"lista com nomes nos atributos", Item(16, Item(32, Le32(1)) + Item(34, Textos({"z"})), nomes),
       [](const TValor& v) {
         ASSERT_EQ(v.tipo, T::Lista);
         ASSERT_EQ(v.elementos.size(), 2u);
         EXPECT_EQ(v.elementos[1].textos[0], "z");
         const TValor* n = v.Atributo("names");
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->textos[1], "b");
       }},
      {"lista rotulada (valor, rótulo)", Item(21, Item(32, Le32(9)) + Item(19, Textos({"k"}))),
       [](const TValor& v) {
         ASSERT_EQ(v.tipo, T::ListaRotulada);
         EXPECT_EQ(v.nomes, std::vector<std::string>{"k"});
         EXPECT_EQ(v.elementos[0].inteiros[0], 9);
       }},
      {"linguagem sem rótulos", Item(22, Item(19, Textos({"f"}))), [](const TValor& v) { EXPECT_EQ(v.elementos.size(), 1u); }},
      {"closure", Item(18, Item(0, "") + Item(0, "")), [](const TValor& v) { EXPECT_EQ(v.tipo, T::Closure); }},
      {"S4", Item(7, ""), [](const TValor& v) { EXPECT_EQ(v.tipo, T::S4); }},
      {"desconhecido", Item(48, Le32(22)),
       [](const TValor& v) {
         EXPECT_EQ(v.tipo, T::Desconhecido);
         EXPECT_EQ(v.tipoDesconhecido, 22);
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TValor v;
    ASSERT_NO_THROW(v = qap::LerValor(c.bytes));
    c.conferir(v);
    // The same through an answer's DT_SEXP parameter.
    ASSERT_NO_THROW(v = qap::ValorDaResposta(Sexp(c.bytes)));
    c.conferir(v);
  }
}

TEST(Qap, ValoresMalformadosSaoRecusados) {
  std::string fundo = Item(0, "");
  for (int i = 0; i < 200; ++i) fundo = Item(16, fundo);
  struct TCaso {
    const char* nome;
    std::string bytes;
  } casos[] = {
      {"vazio", ""},
      {"cabeçalho pela metade", std::string("\x20\x04", 2)},
      {"tamanho maior que os dados", Le32(32 | (100u << 8)) + Le32(1)},
      {"longo sem a segunda palavra", Le32(32 | 64 | (4u << 8))},
      {"inteiros que não fecham em 4", Item(32, "abc")},
      {"reais que não fecham em 8", Item(33, "abcd")},
      {"complexos que não fecham em 16", Item(38, LeDouble(1))},
      {"contagem de lógicos maior que os bytes", Item(36, Le32(1000) + "ab\xff\xff")},
      {"bytes sem contagem", Item(37, "ab")},
      {"texto sem zero final", Item(34, "abcd")},
      {"elemento de lista além da lista", Item(16, Le32(32 | (8u << 8)) + Le32(1))},
      {"lista rotulada sem o último rótulo", Item(21, Item(0, ""))},
      {"tipo desconhecido", Item(63, "")},
      {"aninhamento fundo demais", fundo},
      {"atributo maior que o valor", Le32(16 | 128 | (4u << 8)) + Le32(16 | (8u << 8))},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_THROW(qap::LerValor(c.bytes), qap::TErroQap);
  }
  struct TCasoParametro {
    const char* nome;
    std::string dados;
  } parametros[] = {
      {"parâmetro maior que a mensagem", Le32(qap::DT_SEXP | (64u << 8)) + "abcd"},
      {"parâmetro longo truncado", Le32(qap::DT_SEXP | qap::DT_LARGE | (4u << 8))},
      {"três bytes soltos", "abc"},
  };
  for (const auto& c : parametros) {
    SCOPED_TRACE(c.nome);
    EXPECT_THROW(qap::LerParametros(c.dados), qap::TErroQap);
  }
  EXPECT_THROW(qap::ValorDaResposta(qap::ParametroTexto("sem valor")), qap::TErroQap);
}

TEST(Qap, ParametrosCodificados) {
  struct TCaso {
    const char* nome;
    std::string obtido, esperado;
  } casos[] = {
      {"texto com zero e enchimento", qap::ParametroTexto("abc"), Le32(4 | (4u << 8)) + std::string("abc\0", 4)},
      {"texto que já fecha em 4 ganha 4 zeros", qap::ParametroTexto("abcd"), Le32(4 | (8u << 8)) + std::string("abcd\0\0\0\0", 8)},
      {"bytes sem enchimento", qap::ParametroBytes(std::string("a\0b", 3)), Le32(5 | (3u << 8)) + std::string("a\0b", 3)},
      {"inteiro", qap::ParametroInteiro(-1), Le32(1 | (4u << 8)) + Le32(0xffffffff)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(c.obtido, c.esperado);
    const auto lidos = qap::LerParametros(c.obtido);
    ASSERT_EQ(lidos.size(), 1u);
  }
  // Past 24 bits the length goes in a second word, with DT_LARGE.
  const std::string grande(qap::MaximoParametroCurto + 1, 'g');
  const std::string p = qap::ParametroBytes(grande);
  EXPECT_EQ(static_cast<uint8_t>(p[0]), qap::DT_BYTESTREAM | qap::DT_LARGE);
  const auto lidos = qap::LerParametros(p);
  ASSERT_EQ(lidos.size(), 1u);
  EXPECT_EQ(lidos[0].tipo, qap::DT_BYTESTREAM);
  EXPECT_EQ(lidos[0].conteudo.size(), grande.size());
  const std::string m = qap::Codificar(qap::CMD_eval, "abcd", 9);
  EXPECT_EQ(m, Le32(qap::CMD_eval) + Le32(4) + Le32(9) + Le32(0) + "abcd");
}

TEST(Qap, StringDeIdentificacao) {
  struct TCaso {
    const char* nome;
    std::string id;
    bool rserve, texto, crypt, tls;
    const char* sal;
  } casos[] = {
      {"auth com crypt e texto, TLS", "Rsrv0103QAP1\r\n\r\nARucKIx ARptTLS\n", true, true, true, true, "Ix"},
      {"só crypt", "Rsrv0103QAP1\r\n\r\nARucKeC TLS\n--\r\n", true, false, true, true, "eC"},
      {"sem autenticação", "Rsrv0103QAP1\r\n\r\n--------------\r\n", true, false, false, false, ""},
      {"HTTP", "HTTP/1.1 400 Bad Request\r\nConnection", false, false, false, false, ""},
      {"SSH", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12", false, false, false, false, ""},
      {"modo de capacidades (RsOC)", "RsOC0103QAP1\r\n\r\n--------------\r\n", false, false, false, false, ""},
      {"curta", "Rsrv0103QAP1", false, false, false, false, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto id = qap::LerIdentificacao(c.id.substr(0, std::min<size_t>(c.id.size(), 32)));
    ASSERT_EQ(id.has_value(), c.rserve);
    if (!id) continue;
    EXPECT_EQ(id->senhaTexto, c.texto);
    EXPECT_EQ(id->senhaCrypt, c.crypt);
    EXPECT_EQ(id->tls, c.tls);
    EXPECT_EQ(id->sal, c.sal);
  }
}

TEST(Qap, CaminhosQueOServidorIndica) {
  struct TCaso {
    const char* caminho;
    bool seguro;
  } casos[] = {
      {"resultado.csv", true},
      {"saida/graficos/p1.png", true},
      {"", false},
      {"/etc/passwd", false},
      {"../fora.txt", false},
      {"a/../../fora", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {"..", false},
      {"a\\..\\b", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    EXPECT_EQ(CaminhoRelativoSeguro(c.caminho), c.seguro);
  }
  EXPECT_FALSE(CaminhoRelativoSeguro(std::string("a\0b", 3)));
}

TEST(Qap, ValoresCodificadosSaoLidosIguais) {
  TValor nomes;
  nomes.tipo = T::Textos;
  nomes.textos = {"a", "b c", "", "\xff", std::nullopt};
  TValor lista;
  lista.tipo = T::Lista;
  for (T tipo : {T::Nulo, T::Inteiros, T::Reais, T::Logicos, T::Textos}) {
    TValor v;
    v.tipo = tipo;
    v.inteiros = {1, std::nullopt, -7};
    v.reais = {0.5, -1e300};
    v.logicos = {true, false, std::nullopt};
    v.textos = {"ção", std::nullopt, "\xff\xfe"};
    if (tipo != T::Inteiros) v.inteiros.clear();
    if (tipo != T::Reais) v.reais.clear();
    if (tipo != T::Logicos) v.logicos.clear();
    if (tipo != T::Textos) v.textos.clear();
    lista.elementos.push_back(v);
  }
  lista.atributos = std::make_shared<TValor>();
  lista.atributos->tipo = T::ListaRotulada;
  lista.atributos->elementos = {nomes};
  lista.atributos->nomes = {"names"};
  const TValor lido = qap::LerValor(qap::CodificarValor(lista));
  ASSERT_EQ(lido.elementos.size(), lista.elementos.size());
  for (size_t i = 0; i < lido.elementos.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lido.elementos[i].tipo, lista.elementos[i].tipo);
    EXPECT_EQ(lido.elementos[i].inteiros, lista.elementos[i].inteiros);
    EXPECT_EQ(lido.elementos[i].reais, lista.elementos[i].reais);
    EXPECT_EQ(lido.elementos[i].logicos, lista.elementos[i].logicos);
    EXPECT_EQ(lido.elementos[i].textos, lista.elementos[i].textos);
  }
  const TValor* n = lido.Atributo("names");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->textos, nomes.textos);
  TValor nulo;
  nulo.tipo = T::Textos;
  nulo.textos = {std::string("a\0b", 3)};
  EXPECT_THROW(qap::CodificarValor(nulo), qap::TErroQap);
}

// The one request of each command: `{`(f("<texto>"), s, g()) as a value, read back whole for
// texts at each padding, one that starts with 0xff, and one past 24 bits (long headers).
TEST(Qap, BlocoComTextoCodificado) {
  for (const std::string texto : {std::string(), std::string("a"), std::string("abc"), std::string("abcd"),
                                   std::string("\xff\xfe"), std::string("linha\nção"),
                                   std::string(qap::MaximoParametroCurto + 3, 'x')}) {
    SCOPED_TRACE(texto.size());
    std::string m = "lixo de antes";
    qap::CodificarBlocoComTexto(m, qap::CMD_voidEval, ".f", texto, ".s", ".fim");
    qap::TDecodificador d;
    d.Acrescentar(m);
    const auto msg = d.Proxima();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->comando, qap::CMD_voidEval);
    EXPECT_EQ(d.Pendentes(), 0u);
    const auto par = qap::LerParametros(msg->dados);
    ASSERT_EQ(par.size(), 1u);
    EXPECT_EQ(par[0].tipo, qap::DT_SEXP);
    const TValor v = qap::LerValor(par[0].conteudo);
    ASSERT_EQ(v.tipo, T::Lista);
    ASSERT_EQ(v.elementos.size(), 4u);
    EXPECT_EQ(v.elementos[0].tipo, T::Simbolo);
    EXPECT_EQ(v.elementos[0].textos, (std::vector<std::optional<std::string>>{"{"}));
    ASSERT_EQ(v.elementos[1].elementos.size(), 2u);
    EXPECT_EQ(v.elementos[1].elementos[0].textos, (std::vector<std::optional<std::string>>{".f"}));
    EXPECT_EQ(v.elementos[1].elementos[1].tipo, T::Textos);
    EXPECT_EQ(v.elementos[1].elementos[1].textos, (std::vector<std::optional<std::string>>{texto}));
    EXPECT_EQ(v.elementos[2].textos, (std::vector<std::optional<std::string>>{".s"}));
    ASSERT_EQ(v.elementos[3].elementos.size(), 1u);
    EXPECT_EQ(v.elementos[3].elementos[0].textos, (std::vector<std::optional<std::string>>{".fim"}));
  }
  std::string m;
  EXPECT_THROW(qap::CodificarBlocoComTexto(m, qap::CMD_voidEval, ".f", std::string("a\0b", 3), ".s", ".fim"), qap::TErroQap);
}

namespace {

TValor Txt(std::vector<std::optional<std::string>> t) {
  TValor v;
  v.tipo = T::Textos;
  v.textos = std::move(t);
  return v;
}

// The list ondrix_tabela sends: title, note, row header, columns, row names, kinds, texts, values.
TValor TabelaR(TValor linhas, std::vector<std::optional<int32_t>> tipos, std::vector<std::optional<std::string>> textos,
               std::vector<double> valores, std::vector<std::optional<std::string>> colunas = {"a", "b"}) {
  TValor t;
  t.tipo = T::Lista;
  TValor k, r;
  k.tipo = T::Inteiros;
  k.inteiros = std::move(tipos);
  r.tipo = T::Reais;
  r.reais = std::move(valores);
  t.elementos = {Txt({"Título"}), Txt({std::nullopt}), Txt({"grupo"}), Txt(std::move(colunas)), std::move(linhas), k,
                 Txt(std::move(textos)), r};
  return t;
}

}  // namespace

// A piece from R on a server: the cells come column after column and leave row after row, NA
// (R's own NaN) and a non-whole "integer" keep the local host's kinds; anything not shaped as
// R sends it is refused, never half taken.
TEST(Qap, PecaDoServidor) {
  const double na = [] {
    const uint64_t b = 0x7ff00000000007a2ull;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  }();
  const protocolo::TBlocoEstruturado b =
      PecaDoServidor(protocolo::EstruturadoTabela,
                     TabelaR(Txt({"um", std::nullopt}), {1, 2, 2, 1}, {"1.5", "2.5", "3", std::nullopt}, {1.5, 2.5, 3, na}));
  EXPECT_EQ(b.titulo, "Título");
  EXPECT_EQ(b.nota, "");
  EXPECT_EQ(b.cabecalhoLinhas, "grupo");
  EXPECT_EQ(b.colunas, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(b.linhas, (std::vector<std::string>{"um", "NA"}));
  ASSERT_EQ(b.celulas.size(), 4u);
  // Rows: (a1, b1), (a2, b2); b1 = 3 is an integer, b2 an NA; a2 = 2.5 said "integer" is a number.
  EXPECT_EQ(b.celulas[0], (protocolo::TCelulaEstruturada{'n', "1.5", 1.5}));
  EXPECT_EQ(b.celulas[1], (protocolo::TCelulaEstruturada{'i', "3", 3}));
  EXPECT_EQ(b.celulas[2], (protocolo::TCelulaEstruturada{'n', "2.5", 2.5}));
  EXPECT_EQ(b.celulas[3].tipo, 'a');
  EXPECT_EQ(b.celulas[3].texto, "NA");
  EXPECT_EQ(PecaDoServidor(protocolo::EstruturadoTitulo, Txt({"Resumo"})).texto, "Resumo");

  TValor semLinhas;
  const TValor boa = TabelaR(semLinhas, {3, 3}, {"x", "y"}, {0, 0});
  EXPECT_TRUE(PecaDoServidor(protocolo::EstruturadoTabela, boa).linhas.empty());
  struct TCaso {
    const char* nome;
    int32_t tipo;
    TValor valor;
  } casos[] = {
      {"tipo desconhecido", 9, Txt({"x"})},
      {"título NA", protocolo::EstruturadoTitulo, Txt({std::nullopt})},
      {"título com dois textos", protocolo::EstruturadoParagrafo, Txt({"a", "b"})},
      {"tabela que não é lista", protocolo::EstruturadoTabela, Txt({"a"})},
      {"células que não fecham as colunas", protocolo::EstruturadoTabela, TabelaR(semLinhas, {3, 3, 3}, {"x", "y", "z"}, {0, 0, 0})},
      {"textos a menos", protocolo::EstruturadoTabela, TabelaR(semLinhas, {3, 3}, {"x"}, {0, 0})},
      {"linhas a mais", protocolo::EstruturadoTabela, TabelaR(Txt({"1", "2"}), {3, 3}, {"x", "y"}, {0, 0})},
      {"sem colunas", protocolo::EstruturadoTabela, TabelaR(semLinhas, {}, {}, {}, {})},
      {"tipos em texto", protocolo::EstruturadoTabela, [&] {
         TValor t = boa;
         t.elementos[5] = Txt({"3", "3"});
         return t;
       }()},
      {"lista de 7", protocolo::EstruturadoTabela, [&] {
         TValor t = boa;
         t.elementos.pop_back();
         return t;
       }()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_THROW(PecaDoServidor(c.tipo, c.valor), std::runtime_error);
  }
}
