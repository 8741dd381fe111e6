// pdf.js factice pour les essais de la page : happy-dom n'exécute pas la bibliothèque. Il note
// les documents ouverts et chaque rendu, dont l'essai règle la fin à la main.

export class RenderingCancelled extends Error {
  constructor() {
    super('Rendering cancelled');
    this.name = 'RenderingCancelledException';
  }
}

// pageSizes : tailles des pages en points (largeur, hauteur) à l'échelle 1 ; avec holdOpen,
// le document ne s'ouvre qu'à l'appel de task.open().
export function fakePdfJs(pageSizes = [[595, 842]], { holdOpen = false } = {}) {
  const lib = { GlobalWorkerOptions: {}, tasks: [], renders: [] };
  lib.getDocument = (params) => {
    const task = { params, destroyed: false };
    let failOpen;
    task.promise = new Promise((resolve, reject) => {
      failOpen = reject;
      task.open = () => resolve({
        numPages: pageSizes.length,
        getPage: async (number) => fakePage(lib, number, pageSizes[number - 1]),
      });
    });
    if (!holdOpen) task.open();
    task.destroy = async () => {
      task.destroyed = true;
      failOpen(new Error('Worker was destroyed'));
    };
    lib.tasks.push(task);
    return task;
  };
  return lib;
}

function fakePage(lib, number, [width, height]) {
  return {
    getViewport: ({ scale }) => ({ width: width * scale, height: height * scale, scale }),
    render({ canvas, viewport }) {
      const record = { page: number, canvas, viewport, cancelled: false };
      record.promise = new Promise((resolve, reject) => {
        record.finish = resolve;
        record.fail = reject;
      });
      record.cancel = () => {
        record.cancelled = true;
        record.fail(new RenderingCancelled());
      };
      lib.renders.push(record);
      return { promise: record.promise, cancel: record.cancel };
    },
  };
}
