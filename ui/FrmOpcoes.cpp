#include "FrmOpcoes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <charconv>
#include <cmath>

#include "TextoQt.h"

namespace {

std::string TextoNumero(double x) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
}

bool Oferecida(const TOpcao& o, const TColunaDisponivel& c) {
  switch (o.Colunas) {
    case TTipoColuna::Numerica: return c.Numerica;
    case TTipoColuna::Fator: return c.Agrupa;
    case TTipoColuna::Qualquer: return true;
  }
  return false;
}

// An output file named without a folder goes to the user's home, not the package's folder
// (which is the program's and is never emptied).
QString CaminhoArquivo(const std::string& nome) {
  if (nome.empty()) return {};
  const QString q = ParaQString(nome);
  return QDir::isAbsolutePath(q) ? q : QDir::home().filePath(q);
}

}  // namespace

struct TFrmOpcoes::TCampo {
  const TOpcao* opcao = nullptr;
  QWidget* campo = nullptr;  // what Campo() gives
  QLabel* motivo = nullptr;
  QComboBox* combo = nullptr;        // a column, a choice in a list
  QListWidget* lista = nullptr;      // several columns
  QLineEdit* linha = nullptr;        // number, integer, text, file
  QButtonGroup* botoes = nullptr;    // a choice as radio buttons
  QCheckBox* marca = nullptr;        // yes/no
};

TFrmOpcoes::TFrmOpcoes(const std::vector<TOpcao>& opcoes, const std::string& titulo,
                       std::vector<TColunaDisponivel> colunas, bool temDados, QWidget* parent)
    : TFrmPadrao(parent), opcoes_(opcoes), colunas_(std::move(colunas)), temDados_(temDados) {
  setObjectName(QStringLiteral("FrmOpcoes"));
  setWindowTitle(ParaQString(titulo));
  Montar();
  RestaurarPadroes();
}

TFrmOpcoes::~TFrmOpcoes() = default;

void TFrmOpcoes::Montar() {
  // Per tab its layout; per (tab, box) the form the fields go in, made where first needed, so
  // the declaration's order is the order on screen.
  std::vector<std::pair<std::string, QVBoxLayout*>> abas;
  std::vector<std::pair<std::pair<std::string, std::string>, QFormLayout*>> formularios;
  auto aba = [&](const std::string& nome) -> QVBoxLayout* {
    for (auto& [n, l] : abas)
      if (n == nome) return l;
    QWidget* pagina = TabSheet1();
    if (!nome.empty()) {
      pagina = new QWidget;
      pagina->setObjectName(ParaQString("Aba_" + nome));
      PageControl1()->addTab(pagina, ParaQString(nome));
    }
    auto* l = new QVBoxLayout(pagina);
    abas.emplace_back(nome, l);
    return l;
  };
  auto formulario = [&](const TOpcao& o) -> QFormLayout* {
    for (auto& [chave, f] : formularios)
      if (chave.first == o.Aba && chave.second == o.Caixa) return f;
    QVBoxLayout* pagina = aba(o.Aba);
    auto* f = new QFormLayout;
    if (o.Caixa.empty()) {
      pagina->addLayout(f);
    } else {
      auto* caixa = new QGroupBox(ParaQString(o.Caixa));
      caixa->setLayout(f);
      pagina->addWidget(caixa);
    }
    formularios.push_back({{o.Aba, o.Caixa}, f});
    return f;
  };
  aba("");

  campos_.reserve(opcoes_.size());
  for (const TOpcao& o : opcoes_) {
    TCampo c;
    c.opcao = &o;
    const QString nome = ParaQString(o.Nome);
    const QString ajuda = ParaQString(o.Ajuda);
    QWidget* controle = nullptr;
    switch (o.Tipo) {
      case TTipoOpcao::Coluna:
        if (o.Varias) {
          c.lista = new QListWidget;
          for (const auto& col : colunas_)
            if (Oferecida(o, col)) {
              auto* item = new QListWidgetItem(ParaQString(col.Nome), c.lista);
              item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
              item->setCheckState(Qt::Unchecked);
            }
          c.lista->setMaximumHeight(c.lista->sizeHintForRow(0) > 0 ? c.lista->sizeHintForRow(0) * 6 + 6 : 120);
          if (!temDados_) {
            c.lista->addItem(QStringLiteral("(nenhum conjunto de dados aberto: o exemplo usa os dados embutidos)"));
            c.lista->setEnabled(false);
          }
          controle = c.lista;
        } else {
          c.combo = new QComboBox;
          if (!temDados_) {
            c.combo->addItem(QStringLiteral("(nenhum conjunto de dados aberto: o exemplo usa os dados embutidos)"));
            c.combo->setEnabled(false);
          } else {
            c.combo->addItem(o.Obrigatoria ? QStringLiteral("(escolha uma coluna)") : QStringLiteral("(nenhuma)"));
            for (const auto& col : colunas_)
              if (Oferecida(o, col)) c.combo->addItem(ParaQString(col.Nome), ParaQString(col.Nome));
          }
          controle = c.combo;
        }
        break;
      case TTipoOpcao::Numero:
      case TTipoOpcao::Inteiro: {
        c.linha = new QLineEdit;
        QString faixa;
        if (o.Minimo && o.Maximo)
          faixa = ParaQString("de " + TextoNumero(*o.Minimo) + " a " + TextoNumero(*o.Maximo));
        else if (o.Minimo)
          faixa = ParaQString("no mínimo " + TextoNumero(*o.Minimo));
        else if (o.Maximo)
          faixa = ParaQString("no máximo " + TextoNumero(*o.Maximo));
        c.linha->setPlaceholderText(faixa);
        c.linha->installEventFilter(this);
        controle = c.linha;
        break;
      }
      case TTipoOpcao::Escolha:
        if (o.Botoes) {
          auto* grupo = new QWidget;
          auto* l = new QVBoxLayout(grupo);
          l->setContentsMargins(0, 0, 0, 0);
          c.botoes = new QButtonGroup(grupo);
          for (size_t i = 0; i < o.Valores.size(); ++i) {
            auto* b = new QRadioButton(ParaQString(o.Rotulos[i]));
            b->setObjectName(ParaQString("Opcao_" + o.Nome + "_" + o.Valores[i]));
            c.botoes->addButton(b, static_cast<int>(i));
            l->addWidget(b);
          }
          controle = grupo;
        } else {
          c.combo = new QComboBox;
          for (size_t i = 0; i < o.Valores.size(); ++i) c.combo->addItem(ParaQString(o.Rotulos[i]), ParaQString(o.Valores[i]));
          controle = c.combo;
        }
        break;
      case TTipoOpcao::SimNao:
        c.marca = new QCheckBox(ParaQString(o.Rotulo));
        controle = c.marca;
        break;
      case TTipoOpcao::Texto:
        c.linha = new QLineEdit;
        controle = c.linha;
        break;
      case TTipoOpcao::Arquivo: {
        auto* linha = new QWidget;
        auto* l = new QHBoxLayout(linha);
        l->setContentsMargins(0, 0, 0, 0);
        c.linha = new QLineEdit;
        auto* procurar = new QToolButton;
        procurar->setText(QStringLiteral("…"));
        procurar->setToolTip(QStringLiteral("Escolher o arquivo"));
        l->addWidget(c.linha, 1);
        l->addWidget(procurar);
        const TOpcao* opcao = &o;
        QLineEdit* destino = c.linha;
        connect(procurar, &QToolButton::clicked, this, [this, opcao, destino] {
          const QString escolhido = QFileDialog::getSaveFileName(
              this, ParaQString(opcao->Rotulo), destino->text().isEmpty() ? QDir::homePath() : destino->text(),
              ParaQString(opcao->Filtro), nullptr, QFileDialog::DontConfirmOverwrite);
          if (!escolhido.isEmpty()) destino->setText(escolhido);
        });
        controle = linha;
        break;
      }
    }
    c.campo = c.linha && o.Tipo == TTipoOpcao::Arquivo ? static_cast<QWidget*>(c.linha) : controle;
    if (c.combo) c.campo = c.combo;
    if (c.lista) c.campo = c.lista;
    c.campo->setObjectName(QStringLiteral("Opcao_") + nome);
    controle->setToolTip(ajuda);

    // The field with its reason under it, shown only when there is one.
    auto* celula = new QWidget;
    auto* v = new QVBoxLayout(celula);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(controle);
    c.motivo = new QLabel;
    c.motivo->setObjectName(QStringLiteral("Motivo_") + nome);
    c.motivo->setStyleSheet(QStringLiteral("color: #b00020;"));
    c.motivo->setWordWrap(true);
    c.motivo->hide();
    v->addWidget(c.motivo);

    QFormLayout* f = formulario(o);
    if (o.Tipo == TTipoOpcao::SimNao) {
      f->addRow(celula);
    } else {
      auto* rotulo = new QLabel(ParaQString(o.Rotulo) + QStringLiteral(":"));
      rotulo->setToolTip(ajuda);
      rotulo->setBuddy(c.campo);
      f->addRow(rotulo, celula);
    }
    campos_.push_back(c);
  }
  for (auto& [nome, l] : abas) l->addStretch(1);

  auto* botoes = new QHBoxLayout;
  btnRestaurar_ = new QPushButton(QStringLiteral("Restaurar padrões"));
  btnRestaurar_->setObjectName(QStringLiteral("BtnRestaurar"));
  btnExecutar_ = new QPushButton(QStringLiteral("Executar"));
  btnExecutar_->setObjectName(QStringLiteral("BtnExecutar"));
  btnExecutar_->setDefault(true);
  btnCancelar_ = new QPushButton(QStringLiteral("Cancelar"));
  btnCancelar_->setObjectName(QStringLiteral("BtnCancelar"));
  botoes->addWidget(btnRestaurar_);
  botoes->addStretch(1);
  botoes->addWidget(btnExecutar_);
  botoes->addWidget(btnCancelar_);
  if (auto* borda = qobject_cast<QVBoxLayout*>(layout())) {
    borda->setSpacing(6);
    borda->addLayout(botoes);
  }
  connect(btnRestaurar_, &QPushButton::clicked, this, &TFrmOpcoes::RestaurarPadroes);
  connect(btnCancelar_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnExecutar_, &QPushButton::clicked, this, [this] {
    if (Validar()) accept();
  });
  resize(qMax(sizeHint().width(), 420), sizeHint().height());
}

void TFrmOpcoes::RestaurarPadroes() {
  for (const TCampo& c : campos_) Preencher(c, c.opcao->Padrao);
  for (const TCampo& c : campos_) c.motivo->hide();
}

void TFrmOpcoes::DefinirValores(const std::map<std::string, TValorR>& valores) {
  for (const TCampo& c : campos_) {
    const auto v = valores.find(c.opcao->Nome);
    Preencher(c, v != valores.end() && ValorCabe(*c.opcao, v->second) ? v->second : c.opcao->Padrao);
  }
}

void TFrmOpcoes::Preencher(const TCampo& c, const TValorR& v) {
  const TOpcao& o = *c.opcao;
  switch (o.Tipo) {
    case TTipoOpcao::Coluna:
      if (!temDados_) return;
      if (c.lista) {
        for (int i = 0; i < c.lista->count(); ++i) {
          QListWidgetItem* item = c.lista->item(i);
          bool marcado = false;
          for (const auto& t : v.textos) marcado = marcado || ParaQString(t) == item->text();
          item->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
        }
      } else {
        // A column the data set does not have stays unchosen.
        const int i = v.textos.empty() ? 0 : c.combo->findData(ParaQString(v.textos[0]));
        c.combo->setCurrentIndex(i < 0 ? 0 : i);
      }
      return;
    case TTipoOpcao::Numero:
      if (!v.numeros.empty()) c.linha->setText(ParaQString(TextoNumero(v.numeros[0])));
      return;
    case TTipoOpcao::Inteiro:
      if (!v.inteiros.empty()) c.linha->setText(QString::number(v.inteiros[0]));
      return;
    case TTipoOpcao::Escolha:
      for (size_t i = 0; i < o.Valores.size(); ++i)
        if (!v.textos.empty() && o.Valores[i] == v.textos[0]) {
          if (c.botoes) c.botoes->button(static_cast<int>(i))->setChecked(true);
          else c.combo->setCurrentIndex(static_cast<int>(i));
        }
      return;
    case TTipoOpcao::SimNao:
      c.marca->setChecked(!v.inteiros.empty() && v.inteiros[0] != 0);
      return;
    case TTipoOpcao::Texto:
      c.linha->setText(v.textos.empty() ? QString() : ParaQString(v.textos[0]));
      return;
    case TTipoOpcao::Arquivo:
      c.linha->setText(v.textos.empty() ? QString() : CaminhoArquivo(v.textos[0]));
      return;
  }
}

TValorR TFrmOpcoes::Valor(const TCampo& c) const {
  const TOpcao& o = *c.opcao;
  switch (o.Tipo) {
    case TTipoOpcao::Coluna: {
      if (c.lista) {
        std::vector<std::string> escolhidas;
        if (temDados_)
          for (int i = 0; i < c.lista->count(); ++i)
            if (c.lista->item(i)->checkState() == Qt::Checked) escolhidas.push_back(DeQString(c.lista->item(i)->text()));
        return TValorR::Textos(std::move(escolhidas));
      }
      if (!temDados_ || c.combo->currentIndex() <= 0) return TValorR::Nulo();
      return TValorR::Texto(DeQString(c.combo->currentData().toString()));
    }
    case TTipoOpcao::Numero: {
      const auto x = LerNumero(DeQString(c.linha->text()));
      return x ? TValorR::Numero(*x) : TValorR::Nulo();
    }
    case TTipoOpcao::Inteiro: {
      const auto x = LerNumero(DeQString(c.linha->text()));
      if (!x || *x != std::floor(*x) || std::fabs(*x) > 2147483647.0) return TValorR::Nulo();
      return TValorR::Inteiro(static_cast<int32_t>(*x));
    }
    case TTipoOpcao::Escolha: {
      const int i = c.botoes ? c.botoes->checkedId() : c.combo->currentIndex();
      return i < 0 ? TValorR::Nulo() : TValorR::Texto(o.Valores[static_cast<size_t>(i)]);
    }
    case TTipoOpcao::SimNao:
      return TValorR::Logico(c.marca->isChecked());
    case TTipoOpcao::Texto:
      return TValorR::Texto(DeQString(c.linha->text()));
    case TTipoOpcao::Arquivo: {
      const QString t = c.linha->text().trimmed();
      return t.isEmpty() ? TValorR::Nulo() : TValorR::Texto(DeQString(CaminhoArquivo(DeQString(t))));
    }
  }
  return TValorR::Nulo();
}

std::string TFrmOpcoes::Verificar(const TCampo& c) const {
  const TOpcao& o = *c.opcao;
  switch (o.Tipo) {
    case TTipoOpcao::Coluna: {
      if (!temDados_ || !o.Obrigatoria) return {};
      const TValorR v = Valor(c);
      if (o.Varias && v.textos.empty()) return "Escolha ao menos uma coluna.";
      if (!o.Varias && v.tipo == TValorR::TTipo::Nulo) return "Escolha uma coluna.";
      return {};
    }
    case TTipoOpcao::Numero:
    case TTipoOpcao::Inteiro: {
      const auto x = LerNumero(DeQString(c.linha->text()));
      if (!x) return "Escreva um número.";
      if (o.Tipo == TTipoOpcao::Inteiro && (*x != std::floor(*x) || std::fabs(*x) > 2147483647.0))
        return "Escreva um número inteiro.";
      if (o.Minimo && *x < *o.Minimo) return "O menor valor aceito é " + TextoNumero(*o.Minimo) + ".";
      if (o.Maximo && *x > *o.Maximo) return "O maior valor aceito é " + TextoNumero(*o.Maximo) + ".";
      return {};
    }
    case TTipoOpcao::Escolha:
      return Valor(c).tipo == TValorR::TTipo::Nulo ? "Escolha uma das alternativas." : std::string();
    case TTipoOpcao::SimNao:
      return {};
    case TTipoOpcao::Texto:
      return o.Obrigatoria && c.linha->text().trimmed().isEmpty() ? "Escreva um texto." : std::string();
    case TTipoOpcao::Arquivo: {
      const TValorR v = Valor(c);
      if (v.tipo == TValorR::TTipo::Nulo) return o.Obrigatoria ? "Escolha um arquivo." : std::string();
      const QFileInfo info(ParaQString(v.textos[0]));
      if (info.isDir()) return "Isto é uma pasta; escreva o nome de um arquivo.";
      if (!info.dir().exists()) return "A pasta " + DeQString(info.dir().path()) + " não existe.";
      return {};
    }
  }
  return {};
}

bool TFrmOpcoes::Validar() {
  QWidget* primeiro = nullptr;
  for (const TCampo& c : campos_) {
    const std::string motivo = Verificar(c);
    c.motivo->setText(ParaQString(motivo));
    c.motivo->setVisible(!motivo.empty());
    if (!motivo.empty() && !primeiro) primeiro = c.campo;
  }
  if (primeiro) {
    // The tab of the first field with a reason comes to the front.
    for (int i = 0; i < PageControl1()->count(); ++i)
      if (PageControl1()->widget(i)->isAncestorOf(primeiro)) PageControl1()->setCurrentIndex(i);
    primeiro->setFocus();
  }
  return !primeiro;
}

TListaR TFrmOpcoes::Valores() const {
  TListaR lista;
  for (const TCampo& c : campos_) lista.push_back({c.opcao->Nome, Valor(c)});
  return lista;
}

QWidget* TFrmOpcoes::Campo(const std::string& nome) const {
  for (const TCampo& c : campos_)
    if (c.opcao->Nome == nome) return c.campo;
  return nullptr;
}

QLabel* TFrmOpcoes::Motivo(const std::string& nome) const {
  for (const TCampo& c : campos_)
    if (c.opcao->Nome == nome) return c.motivo;
  return nullptr;
}

bool TFrmOpcoes::eventFilter(QObject* objeto, QEvent* evento) {
  // Up and Down (and the wheel) step a number by its declared step, within its range.
  if (evento->type() == QEvent::KeyPress || evento->type() == QEvent::Wheel) {
    int sentido = 0;
    if (evento->type() == QEvent::KeyPress) {
      const int tecla = static_cast<QKeyEvent*>(evento)->key();
      sentido = tecla == Qt::Key_Up ? 1 : tecla == Qt::Key_Down ? -1 : 0;
    } else {
      const int delta = static_cast<QWheelEvent*>(evento)->angleDelta().y();
      sentido = delta > 0 ? 1 : delta < 0 ? -1 : 0;
    }
    for (const TCampo& c : campos_)
      if (sentido && c.linha == objeto) {
        const TOpcao& o = *c.opcao;
        const auto x = LerNumero(DeQString(c.linha->text()));
        if (!x) return true;
        double y = *x + sentido * o.Passo.value_or(1);
        if (o.Minimo) y = std::max(y, *o.Minimo);
        if (o.Maximo) y = std::min(y, *o.Maximo);
        // Steps of 0.01 must not leave 0.9500000000000001 behind.
        const double escala = std::pow(10.0, 10);
        y = std::round(y * escala) / escala;
        c.linha->setText(ParaQString(TextoNumero(y)));
        return true;
      }
  }
  return TFrmPadrao::eventFilter(objeto, evento);
}
