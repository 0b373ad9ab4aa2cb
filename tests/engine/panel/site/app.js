// The order list: each "save" is a remote call to the program through its bridge, awaited until
// the program answers. Also remembers the operator in Local Storage and a cookie, and registers
// the service worker that keeps the panel's files for offline use.
"use strict";

const orders = [
  { id: 1041, customer: "Ирина Смирнова", item: "Кружка керамическая «Север», 2 шт.", sum: 1180, status: "new", image: "/img/mug.svg" },
  { id: 1042, customer: "Алексей Петров", item: "Футболка хлопковая, размер M", sum: 1490, status: "packing", image: "/img/shirt.svg" },
  { id: 1043, customer: "ООО «Ромашка»", item: "Коробка подарочная, 10 шт.", sum: 3500, status: "shipped", image: "/img/box.svg" },
];
const statuses = { new: "Новый", packing: "Собирается", shipped: "Отправлен", delivered: "Доставлен", cancelled: "Отменён" };
const noBridge = "страница открыта не в программе Larkon Helper, связи с программой нет";

function hasBridge() {
  return typeof window.external?.invoke === "function";
}

// A remote call as the program expects it: the promise waits in window._rpc[id] until the
// program's reply script resolves it.
let nextCallId = 1;
function callProgram(method, params) {
  if (!hasBridge()) return Promise.reject(new Error(noBridge));
  window._rpc = window._rpc || {};
  const id = nextCallId++;
  return new Promise((resolve, reject) => {
    window._rpc[id] = { resolve };
    try {
      window.external.invoke(JSON.stringify({ id, method, params }));
    } catch (error) {
      window._rpc[id] = undefined;
      reject(error);
    }
  });
}

function ordersWord(count) {
  const forms = { one: "заказ", few: "заказа", many: "заказов" };
  return `${count} ${forms[new Intl.PluralRules("ru").select(count)] ?? "заказа"}`;
}

// Saves the given orders, one remote call each, and tells the operator how it went.
async function save(list, rowStatuses) {
  const status = document.getElementById("save-status");
  status.textContent = "Сохранение… ожидание ответа программы";
  rowStatuses.forEach(cell => (cell.textContent = "…"));
  try {
    const results = await Promise.all(list.map(order => callProgram("saveOrder", [order.id, order.status])));
    const odd = results.find(result => result !== null);
    if (odd !== undefined) throw new Error(`непонятный ответ программы: ${JSON.stringify(odd)}`);
    const what = list.length === 1 ? `заказ № ${list[0].id}` : ordersWord(list.length);
    status.textContent = `Сохранено: ${what}, ${new Date().toLocaleTimeString("ru-RU")}`;
    rowStatuses.forEach(cell => (cell.textContent = "сохранено"));
  } catch (error) {
    status.textContent = `Не сохранено: ${error.message}`;
    rowStatuses.forEach(cell => (cell.textContent = ""));
  }
}

function showOrders() {
  const body = document.querySelector("#orders tbody");
  const money = new Intl.NumberFormat("ru-RU", { style: "currency", currency: "RUB", maximumFractionDigits: 0 });
  const rowStatuses = [];
  for (const order of orders) {
    const row = body.insertRow();
    row.innerHTML = `<td><img width="40" height="40" alt=""></td><td>№ ${order.id}</td><td></td><td></td>
      <td>${money.format(order.sum)}</td><td><select></select></td>
      <td><button type="button" class="save-order">Сохранить</button> <span class="row-status"></span></td>`;
    row.querySelector("img").src = order.image;
    row.cells[2].textContent = order.customer;
    row.cells[3].textContent = order.item;
    const select = row.querySelector("select");
    select.setAttribute("aria-label", `Статус заказа № ${order.id}`);
    for (const [value, label] of Object.entries(statuses)) select.add(new Option(label, value, false, value === order.status));
    select.addEventListener("change", () => (order.status = select.value));
    const rowStatus = row.querySelector(".row-status");
    rowStatuses.push(rowStatus);
    row.querySelector("button").addEventListener("click", () => save([order], [rowStatus]));
  }
  document.getElementById("save").addEventListener("click", () => save(orders, rowStatuses));
}

// One mark kept both in Local Storage and in a cookie of a year; a later visit shows whether each
// still holds it (both must survive the program's cache purge).
function rememberOperator() {
  const markKey = "larkon.operatorMark";
  const cookieName = "larkon_operator";
  const kept = {
    localStorage: localStorage.getItem(markKey),
    cookie: document.cookie.split("; ").find(pair => pair.startsWith(`${cookieName}=`))?.slice(cookieName.length + 1) ?? null,
  };
  const mark = kept.localStorage ?? kept.cookie ?? crypto.randomUUID().slice(0, 8);
  localStorage.setItem(markKey, mark);
  document.cookie = `${cookieName}=${mark}; Max-Age=31536000; Path=/; Secure; SameSite=Lax`;
  const state = value => (value === mark ? "сохранилась с прошлого входа" : "записана заново");
  const status = document.getElementById("storage-status");
  status.textContent = `Метка оператора ${mark}: в Local Storage ${state(kept.localStorage)}, в cookie ${state(kept.cookie)}.`;
  status.dataset.mark = mark;
  status.dataset.localStorage = kept.localStorage === mark ? "kept" : "written";
  status.dataset.cookie = kept.cookie === mark ? "kept" : "written";
}

document.getElementById("bridge-note").hidden = hasBridge();
showOrders();
rememberOperator();
navigator.serviceWorker?.register("/sw.js").catch(error => console.warn("service worker:", error));
