#pragma once
// The output panel the results view replaced, kept as the peer of the output-flood benchmark.
// "Saída do R": R's console output as it arrives, standard error in a colour of its own, a
// line naming each run, and buttons to clear it, save it and hide it. Only the last part of a
// long output is kept, and the panel says when older text was dropped.
#include <QColor>
#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "STATCONNECTORSRVLib_TLB.h"

class QDateTime;
class QLabel;
class QPlainTextEdit;
class QToolButton;

class TSaidaR : public QWidget {
  Q_OBJECT

 public:
  explicit TSaidaR(QWidget* parent = nullptr);
  ~TSaidaR() override;

  // What is kept, in characters: about 2 MB of memory.
  static constexpr qsizetype LimitePadrao = qsizetype(1) << 20;
  // Text that arrives is shown at most this often: one widget update per R write would make a
  // long output crawl.
  static constexpr int IntervaloMs = 50;

  // R's output as it arrives, in bytes (UTF-8; a character split between two pieces is joined).
  void Acrescentar(TCanalSaida canal, std::string_view texto);
  // The line that opens a run: the entry's name and the time.
  void IniciarExecucao(const std::string& nome, const QDateTime& quando);
  void IniciarExecucao(const std::string& nome);
  // A note of the program's own (an interrupt, R's end), on a line of its own.
  void Anotar(const QString& texto);
  // Shows what is waiting now.
  void Descarregar();
  void Limpar();
  // Writes everything kept as text (UTF-8) whole or not at all (GravarArquivo). Raises naming the file and why.
  void Salvar(const std::string& caminho);
  // Asks for the file, then Salvar; nothing when the user cancels.
  void SalvarComo();

  void DefinirLimite(qsizetype caracteres);
  qsizetype Limite() const { return limite_; }
  // Whether older output was dropped since the last Limpar.
  bool Descartou() const { return descartou_; }
  // Everything kept, shown or still waiting.
  QString Texto();

  // The panel's height when last seen, so a hidden panel comes back at the same size; 0 never shown.
  int UltimaAltura() const { return ultimaAltura_; }
  void DefinirUltimaAltura(int altura) { ultimaAltura_ = altura; }

  QColor CorErro() const { return QColor(0xB0, 0x10, 0x10); }
  QColor CorCabecalho() const { return QColor(0x1F, 0x4E, 0x79); }

  QLabel* lblTitulo;
  QLabel* lblDescartada;
  QToolButton* BtnLimpar;
  QToolButton* BtnSalvar;
  QToolButton* BtnOcultar;
  QPlainTextEdit* mmSaida;

 signals:
  // R printed something while the panel was hidden: the window shows it.
  void SaidaChegou();

 protected:
  void resizeEvent(QResizeEvent* evento) override;

 private:
  enum class TTipo { Saida, Erro, Cabecalho, Nota };
  struct TPedaco {
    TTipo tipo;
    QString texto;
  };
  void Enfileirar(TTipo tipo, QString texto);
  void EmLinhaPropria();
  void Aparar();
  void MostrarDescarte();

  std::vector<TPedaco> pendente_;
  qsizetype tamanhoPendente_ = 0;
  bool pendenteCobreTudo_ = false;  // what waits was cut to the limit: what is shown goes
  QStringDecoder decodSaida_{QStringDecoder::Utf8};
  QStringDecoder decodErro_{QStringDecoder::Utf8};
  QTimer temporizador_;
  qsizetype limite_ = LimitePadrao;
  bool descartou_ = false;
  int ultimaAltura_ = 0;
  bool fimDeLinha_ = true;  // the last character kept ends a line (or nothing is kept)
};
