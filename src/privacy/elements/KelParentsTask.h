#pragma once
#include "runtime/TextField.h"
#include "privacy/elements/KelEf.h"

namespace privacy {

// A small sum for a grown-up with six answer keys; `state` tells scripts how it went.
class KelParentsTask : public KelEf {
  public:
    static constexpr int ANSWERS = 6;
    // The task is moved this far above the X prompt.
    static constexpr double TASK_ABOVE_X_MUL = 35;
    static constexpr double TASK_ABOVE_X_SUB = 70;

    static std::shared_ptr<KelParentsTask> create();

    // -1 no answer yet, 1 solved, 2 wrong with tries left (a new task is shown), 3 failed.
    int state = -1;
    int result = 0;
    int errorK = 0;
    int errorMax = 2;

    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelParentsTask"; }

    // 1 multiplication, 2 subtraction with X to find; other values keep the kind. A new task either way.
    void setVersion(int v);
    int version() const { return _version; }
    rt::MovieClipPtr mc() const { return _mc; }
    rt::TextFieldPtr field(const std::string& name) const;
    // The label of answer key "b<index>"; empty when there is no such key.
    std::string answerLabel(int index) const;
    void dispose() override;

  protected:
    KelParentsTask() = default;
    void build() override;
    friend class KelEf;

  private:
    void getTask();
    void taskMultiply();
    void taskSubtract();
    void showAnswers(int lowest, int spread);
    void placeTask(double above);
    void onPress(rt::Event& e);
    static void setText(const rt::TextFieldPtr& t, const std::string& s);

    rt::MovieClipPtr _mc;
    // The task generator: which kind of sum `getTask` makes.
    int _version = 1;
    rt::ListenerHandle _pressHandle;
};

}  // namespace privacy
