#pragma once
// "Resultados": every run as one block, newest at the bottom, following the end unless the user
// scrolled up. The view observes the results store's model (TArmazemResultados) and holds no
// data of its own: a scroll area of light blocks, of which only the last ones of a long session
// are made at first, older ones as the user asks for them.
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TArmazemResultados;
class TBlocoResultado;

class TVistaResultados : public QWidget {
  Q_OBJECT

 public:
  // Blocks made at once when a session is shown, and each time older ones are asked for.
  static constexpr int Lote = 30;

  // Blocks from the model's `primeiro` on; -1: the last Lote. A view made late starts where one
  // made with the window would be.
  explicit TVistaResultados(TArmazemResultados& armazem, QWidget* parent = nullptr, int primeiro = -1);
  // Where a view would start after the model was replaced or emptied.
  static int PrimeiroAoRecarregar(const TArmazemResultados& armazem);
  // Calls `chegou`, in `contexto`, when what shows a hidden panel arrives in the model: output,
  // a table, a plot, files a run wrote.
  static void AoChegar(TArmazemResultados& armazem, QObject* contexto, const std::function<void()>& chegou);
  ~TVistaResultados() override;

  // The buttons of the bar that stand for the window's actions.
  void DefinirAcoes(QAction* exportar, QAction* script, QAction* historico);

  // The model's blocks shown, and the index in the model of the first of them.
  int Blocos() const { return static_cast<int>(blocos_.size()); }
  int Primeiro() const { return primeiro_; }
  // The block of the model's `indice`, or null when it is not made (older, or cleared).
  TBlocoResultado* Bloco(int indice) const;
  // The last block, or null.
  TBlocoResultado* Ultimo() const { return blocos_.empty() ? nullptr : blocos_.back(); }
  // Model indices of the runs selected in the view, oldest first.
  std::vector<int> Selecionados() const;
  // Makes `quantos` more of the older blocks (all the rest with -1).
  void MostrarAnteriores(int quantos = Lote);
  // The blocks as text: each one's header line, its error, its output; for a reader of the view.
  QString Texto() const;
  // Shows at once the output waiting in every block.
  void Descarregar();

  // Whether the view follows the end as blocks grow.
  bool SegueOFim() const { return seguir_; }

  // The panel's height when last seen, so a hidden panel comes back at the same size; 0 never shown.
  int UltimaAltura() const { return ultimaAltura_; }
  void DefinirUltimaAltura(int altura) { ultimaAltura_ = altura; }

  QLabel* lblTitulo;
  QLabel* lblAviso;  // why the results are not being kept, when they are not
  QToolButton* BtnExportar;
  QToolButton* BtnScript;
  QToolButton* BtnHistorico;
  QToolButton* BtnLimpar;
  QToolButton* BtnOcultar;
  QPushButton* BtnAnteriores;
  QScrollArea* Rolagem;

 signals:
  // Something arrived while the panel was hidden: the window shows it.
  void SaidaChegou();
  void SelecaoMudou();
  // Blocks were made: the model was replaced or emptied, or a run began.
  void BlocosRefeitos();

 protected:
  void resizeEvent(QResizeEvent* evento) override;

 private:
  void Recarregar(int primeiro = -1);
  TBlocoResultado* Fazer(int indice);
  void Chegou();
  void AtualizarAviso();
  void AtualizarAnteriores();

  TArmazemResultados& armazem_;
  QWidget* conteudo_;
  QVBoxLayout* layoutBlocos_;
  std::deque<TBlocoResultado*> blocos_;
  int primeiro_ = 0;  // model index of blocos_.front()
  bool seguir_ = true;
  int ultimaAltura_ = 0;
};
