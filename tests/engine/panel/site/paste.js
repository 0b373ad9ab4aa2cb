// The paste field: reads the clipboard on the operator's click. The browser may ask, allow or
// refuse; a refusal is shown, not hidden.
"use strict";

document.getElementById("paste").addEventListener("click", async () => {
  const result = document.getElementById("paste-result");
  result.textContent = "Чтение буфера обмена…";
  result.dataset.outcome = "waiting";
  try {
    const text = await navigator.clipboard.readText();
    document.getElementById("paste-field").value = text;
    result.textContent = `Вставлено из буфера обмена: ${text}`;
    result.dataset.outcome = "pasted";
  } catch (error) {
    result.textContent = `Буфер обмена не прочитан: ${error.name}: ${error.message}`;
    result.dataset.outcome = "refused";
  }
});
