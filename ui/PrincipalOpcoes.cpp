// The main window's part for procedure options and requirements: the requirement check (and
// "Instalar") before a script entry runs, its options dialog, the values remembered per entry,
// and the `opcoes` list defined in R as part of the run.
#include <QMessageBox>
#include <QPushButton>
#include <optional>
#include <exception>
#include <stdexcept>

#include "FrmOpcoes.h"
#include "Mensagens.h"
#include "MemoriaOpcoes.h"
#include "RCom.h"
#include "SessaoR.h"
#include "TextoQt.h"
#include "uDefOndrix.h"
#include "uFrmPrincipal.h"
#include "uFrmDica.h"
#include "uImpParse.h"

namespace {

std::vector<TColunaDisponivel> ColunasDisponiveis(const TDadosAtivos& dados) {
  std::vector<TColunaDisponivel> colunas;
  for (const TColunaDados& c : dados.Colunas()) {
    using T = TColunaDados::TTipo;
    colunas.push_back({c.nome, c.tipo == T::Numero || c.tipo == T::Inteiro,
                       c.tipo == T::Fator || c.tipo == T::Texto || c.tipo == T::Logico});
  }
  return colunas;
}

std::string Lista(const std::vector<TEstadoRequisito>& estados) {
  std::string texto;
  for (const auto& e : estados) texto += "\n• " + TextoEstado(e);
  return texto;
}

}  // namespace

void TFrmPrincipal::MontarOpcoes() {
  memoriaOpcoes_ = std::make_unique<TMemoriaOpcoes>(PastaConfiguracao + ArquivoOpcoes, Acesso == TAcessoPasta::Escrita);
  // After the active data set's, so a script's options may name its columns.
  PreparacoesEntrada.push_back([this](const TLink&) {
    if (opcoesDaExecucao_) sessao_->Definir("opcoes", *opcoesDaExecucao_);
  });
}

std::vector<TEstadoRequisito> TFrmPrincipal::VerificarRequisitos(const TLink& link) {
  if (!ConectorR || !conectado_) throw std::runtime_error("o R não está conectado");
  if (sessao_->Ocupada()) throw std::runtime_error("o R está ocupado");
  return AvaliarRequisitos(link.Requisitos, sessao_->Consultar(ConsultaRequisitos(link.Requisitos)));
}

std::vector<std::string> TFrmPrincipal::LinhasRequisitos(const TLink& link) {
  std::vector<std::string> linhas{"Requisitos:"};
  try {
    for (const auto& e : VerificarRequisitos(link)) linhas.push_back("  " + TextoEstado(e));
  } catch (const std::exception& erro) {
    const std::string motivo = dynamic_cast<const TErroComandoR*>(&erro)
                                   ? static_cast<const TErroComandoR&>(erro).MensagemR()
                                   : std::string(erro.what());
    if (!link.Requisitos.VersaoR.empty()) linhas.push_back("  R >= " + link.Requisitos.VersaoR);
    for (const auto& p : link.Requisitos.Pacotes)
      linhas.push_back("  pacote " + p.Nome + (p.Versao.empty() ? "" : " (>= " + p.Versao + ")"));
    linhas.push_back("  (não verificados: " + motivo + ")");
  }
  return linhas;
}

bool TFrmPrincipal::ConferirRequisitos(const TLink& link) {
  if (link.Requisitos.Vazio()) return true;
  std::vector<TEstadoRequisito> estados;
  try {
    estados = VerificarRequisitos(link);
  } catch (const std::exception& erro) {
    // A check that cannot be made is no reason not to run: the script says what it misses.
    const std::string motivo = dynamic_cast<const TErroComandoR*>(&erro)
                                   ? static_cast<const TErroComandoR&>(erro).MensagemR()
                                   : std::string(erro.what());
    MostrarMensagem(TTipoMensagem::Informacao, "Não foi possível verificar os requisitos de \"" + link.Nome +
                                                   "\" (" + motivo + "); a entrada será executada assim mesmo.");
    return true;
  }
  std::vector<TEstadoRequisito> faltam;
  std::vector<std::string> pacotes;
  for (const auto& e : estados)
    if (!e.Atendido) {
      faltam.push_back(e);
      if (e.Pacote) pacotes.push_back(e.Nome);
    }
  if (faltam.empty()) return true;

  const TResposta resposta = PerguntarRequisitos ? PerguntarRequisitos(link, faltam, !pacotes.empty())
                                                 : PerguntaPadraoRequisitos(link, faltam, !pacotes.empty());
  if (resposta == TResposta::Cancelar) return false;
  if (resposta == TResposta::ExecutarAssimMesmo) return true;

  std::string comando = "utils::install.packages(c(";
  for (size_t i = 0; i < pacotes.size(); ++i) comando += (i ? ", \"" : "\"") + pacotes[i] + "\"";
  comando += "))";
  const std::optional<TFimExecucao> fim =
      sessao_->Executar("Instalar pacotes do R", [&comando] { ConectorR->Execute(comando); });
  if (!fim || fim->encerrada || fim->interrompida) return false;
  if (fim->erro) std::rethrow_exception(fim->erro);

  // install.packages only warns when a package fails: what R has now decides.
  std::vector<TEstadoRequisito> ainda;
  try {
    for (const auto& e : VerificarRequisitos(link))
      if (!e.Atendido && e.Pacote) ainda.push_back(e);
  } catch (const std::exception&) {
    return true;
  }
  if (FrmDica && FrmDica->Link == &link) FrmDica->FormShow();  // "Detalhes" says what is met now
  if (ainda.empty()) return true;
  throw std::runtime_error("A instalação não deixou tudo o que \"" + link.Nome + "\" precisa:" + Lista(ainda) +
                           "\nA saída do R mostra o motivo.");
}

TFrmPrincipal::TResposta TFrmPrincipal::PerguntaPadraoRequisitos(const TLink& link,
                                                                  const std::vector<TEstadoRequisito>& faltam,
                                                                  bool instalavel) {
  QMessageBox caixa(QMessageBox::Warning, QStringLiteral("Ondrix"),
                    ParaQString("Para executar \"" + link.Nome + "\" falta:" + Lista(faltam)), QMessageBox::NoButton,
                    this);
  caixa.setObjectName(QStringLiteral("CaixaRequisitos"));
  QPushButton* instalar = nullptr;
  if (instalavel) {
    caixa.setInformativeText(
        QStringLiteral("\"Instalar\" instala os pacotes que faltam com install.packages, dos repositórios que as "
                       "opções do R indicam, e então executa a entrada."));
    instalar = caixa.addButton(QStringLiteral("Instalar"), QMessageBox::AcceptRole);
  }
  QPushButton* assim = caixa.addButton(QStringLiteral("Executar assim mesmo"), QMessageBox::DestructiveRole);
  QPushButton* cancelar = caixa.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  caixa.setDefaultButton(instalar ? instalar : cancelar);
  caixa.setEscapeButton(cancelar);
  caixa.exec();
  if (instalar && caixa.clickedButton() == instalar) return TResposta::Instalar;
  if (caixa.clickedButton() == assim) return TResposta::ExecutarAssimMesmo;
  return TResposta::Cancelar;
}

std::optional<TListaR> TFrmPrincipal::PedirOpcoes(const TLink& link) {
  const bool temDados = Dados && !Dados->Nome().empty();
  TFrmOpcoes dialogo(link.Opcoes, link.Nome, temDados ? ColunasDisponiveis(*Dados) : std::vector<TColunaDisponivel>{},
                     temDados, this);
  dialogo.DefinirValores(memoriaOpcoes_->Ler(link.Pacote));
  if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
  TListaR valores = dialogo.Valores();
  try {
    memoriaOpcoes_->Guardar(link.Pacote, valores);
  } catch (const std::exception& erro) {
    // Not remembering them is no reason not to run with them.
    MostrarMensagem(TTipoMensagem::Erro, erro.what());
  }
  return valores;
}
