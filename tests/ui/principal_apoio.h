#pragma once
// What the main-window tests share: the program's folders below a fresh temporary folder,
// packages written at test time, a recorder of message boxes, a fake R for "Conectar", and a
// timer that answers a modal window.

#include <QApplication>
#include <QContextMenuEvent>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Arquivos.h"
#include "MensagensGravadas.h"
#include "Programa.h"
#include "RCom.h"
#include "ServidorFalso.h"
#include "Zip.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace apoio {
namespace fs = std::filesystem;

// An R-script package with a text documentation file.
struct TPacoteR {
  std::string arquivo;  // e.g. "a.zip"
  std::string pagina;
  std::string nome;
  std::string script = "x <- 1\n";
  std::string documentacao = "Ajuda\n";
};

// The program's folders below a unique temporary folder (executable "<tmp>/ondrix"), with
// the modules up; everything is undone and removed at the end.
class TAmbiente {
 public:
  const std::string& Raiz() const { return tmp_.Caminho(); }

  void Adicionar(const TPacoteR& p) {
    const std::string indice = "[index]\npage=" + p.pagina + "\nmain=script.R\nname=" + p.nome + "\nhint=ajuda.txt\n";
    EscreverZip(PastaPlugins + p.arquivo, {{"index", indice}, {"script.R", p.script}, {"ajuda.txt", p.documentacao}});
  }

 private:
  TPastaTemporaria tmp_;
  TPrograma programa_{tmp_.Caminho() + "ondrix"};
};

// For a recorder of boxes: whether a window was visible when the box came.
inline bool JanelaVisivel() {
  bool janela = false;
  for (QWidget* w : QApplication::topLevelWidgets()) janela = janela || (w->isWindow() && w->isVisible());
  return janela;
}

// A "Conectar" that reaches a recording fake instead of R.
inline std::function<std::unique_ptr<TRConnector>()> FabricaFalsa(std::shared_ptr<TRegistroServidor> registro) {
  return [registro] { return std::make_unique<TRConnector>(std::make_unique<TServidorFalso>(registro)); };
}

// Calls `resposta` with the first modal window to appear (then closes it if still open), so a
// blocking call can be made after starting it. Gives up after about ten seconds.
class TResponderModal {
 public:
  explicit TResponderModal(std::function<void(QWidget*)> resposta) : resposta_(std::move(resposta)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        timer_.stop();
        respondida = true;
        resposta_(modal);
        if (QApplication::activeModalWidget() == modal) modal->close();
      } else if (++tentativas_ > 500) {
        timer_.stop();
      }
    });
    timer_.start();
  }
  bool respondida = false;

 private:
  std::function<void(QWidget*)> resposta_;
  QTimer timer_;
  int tentativas_ = 0;
};

// A right click at `ponto` of `alvo`, delivered the way the window system would.
inline void CliqueDireito(QWidget* alvo, QPoint ponto) {
  QContextMenuEvent evento(QContextMenuEvent::Mouse, ponto, alvo->mapToGlobal(ponto));
  QApplication::sendEvent(alvo, &evento);
}

// The buttons of each page of the bar: caption and id, in order.
struct TBotao {
  std::string texto;
  int id;
  bool operator==(const TBotao&) const = default;
};
inline std::vector<std::pair<std::string, std::vector<TBotao>>> ConteudoDaBarra(QToolBox* barra) {
  std::vector<std::pair<std::string, std::vector<TBotao>>> paginas;
  for (int i = 0; i < barra->count(); ++i) {
    std::vector<TBotao> botoes;
    for (QToolButton* b : barra->widget(i)->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      botoes.push_back({b->text().toStdString(), b->property("Id").toInt()});
    paginas.emplace_back(barra->itemText(i).toStdString(), std::move(botoes));
  }
  return paginas;
}
}  // namespace apoio
